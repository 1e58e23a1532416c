/*
 * Implements the per-source token bucket. take finds or claims the source's slot, then refills its
 * thousandths of a reply for the time since the last refill. It spends one reply when a whole one
 * is there; otherwise it counts the drop and hands the count back at most once per log interval.
 */
#include "protocol/reply_rate_limit.h"

#include <algorithm>

namespace durori {
namespace {

constexpr int64_t kMilli = 1000;

}  // namespace

// Slots are claimed front to back and never freed, so the scan stops at the first unused one. With
// every slot used, the one with the oldest seen_ns gives way. A new or evicted source starts with
// a full burst.
ReplyRateLimit::Source& ReplyRateLimit::source_of(uint32_t address, int64_t now_ns) {
  Source* oldest = &sources_[0];
  for (Source& source : sources_) {
    if (source.used && source.address == address) return source;
    if (!source.used) {
      oldest = &source;
      break;
    }
    if (source.seen_ns < oldest->seen_ns) oldest = &source;
  }
  *oldest = Source{};
  oldest->address = address;
  oldest->used = true;
  oldest->tokens_milli = int64_t{kBurstReplies} * kMilli;
  oldest->refilled_ns = now_ns;
  return *oldest;
}

ReplyRateLimit::Verdict ReplyRateLimit::take(uint32_t address, int64_t now_ns) {
  Source& source = source_of(address, now_ns);
  source.seen_ns = now_ns;
  // A clock going back earns nothing. Capping at one second also keeps the product from
  // overflowing after long silences. Example: 500000 ns gives 500000 * 20000 / 1e6 = 10000
  // thousandths, which is ten replies.
  const int64_t elapsed = std::max<int64_t>(0, now_ns - source.refilled_ns);
  // kRepliesPerSecond replies per 1e9 ns, in thousandths: rate * elapsed / 1e6.
  const int64_t earned = elapsed >= 1'000'000'000 ? int64_t{kBurstReplies} * kMilli
                                                  : elapsed * kRepliesPerSecond / 1'000'000;
  // A refill too small to earn a thousandth keeps its time for the next.
  if (earned > 0) {
    source.tokens_milli = std::min(source.tokens_milli + earned, int64_t{kBurstReplies} * kMilli);
    source.refilled_ns = now_ns;
  }
  Verdict verdict;
  if (source.tokens_milli >= kMilli) {
    source.tokens_milli -= kMilli;
    return verdict;
  }
  verdict.allowed = false;
  ++source.dropped;
  // A source's first drop is always reported.
  if (!source.ever_logged || now_ns - source.logged_ns >= kLogIntervalNs) {
    verdict.dropped_to_report = source.dropped;
    source.dropped = 0;
    source.logged_ns = now_ns;
    source.ever_logged = true;
  }
  return verdict;
}

}  // namespace durori

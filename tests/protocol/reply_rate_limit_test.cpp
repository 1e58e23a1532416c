// The chunk reply rate limit: a phone pulling one block per round trip is
// never limited, a flood from one source is cut to the rate after its
// burst and reported once a minute, and ever-new sources cost no memory.
#include "protocol/reply_rate_limit.h"

#include <gtest/gtest.h>

namespace durori {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
using Limit = ReplyRateLimit;

TEST(ReplyRateLimit, APhoneAtAGigabitRoundTripIsNeverLimited) {
  Limit limit;
  // One request every 60 microseconds (a round trip faster than a phone's)
  // for ten seconds: every one allowed.
  int dropped = 0;
  for (int64_t t = 0; t < 10 * kSecond; t += 60'000) dropped += limit.take(0x0A0000E7, t).allowed ? 0 : 1;
  EXPECT_EQ(dropped, 0);
}

TEST(ReplyRateLimit, AFloodIsCutToTheRateAndReportedOnceAMinute) {
  Limit limit;
  const uint32_t spoofed = 0x01020304;
  int64_t allowed = 0, reported = 0, lines = 0;
  // 100000 requests a second for 130 seconds, all at once each millisecond.
  for (int64_t ms = 0; ms < 130'000; ++ms) {
    for (int i = 0; i < 100; ++i) {
      const Limit::Verdict v = limit.take(spoofed, ms * 1'000'000);
      allowed += v.allowed ? 1 : 0;
      if (v.dropped_to_report > 0) {
        ++lines;
        reported += v.dropped_to_report;
      }
    }
  }
  const int64_t expected = Limit::kBurstReplies + int64_t{Limit::kRepliesPerSecond} * 130;
  EXPECT_LE(allowed, expected);
  EXPECT_GE(allowed, expected - expected / 100);
  EXPECT_EQ(lines, 3);  // at the first drop, after one minute and after two
  EXPECT_LE(reported, 130'000LL * 100 - allowed);
  // Another source is not touched by it.
  EXPECT_TRUE(limit.take(0x0A0000E7, 130 * kSecond).allowed);
}

TEST(ReplyRateLimit, EverNewSourcesEachGetTheirBurstAndNoMoreRoom) {
  Limit limit;
  static_assert(sizeof(Limit) < 64 * 1024, "a fixed table");
  for (uint32_t a = 1; a < 5000; ++a) EXPECT_TRUE(limit.take(a, a).allowed) << a;
  // A source heard recently keeps its state while others come and go.
  const uint32_t steady = 0xC0A80001;
  for (int i = 0; i < Limit::kBurstReplies; ++i) ASSERT_TRUE(limit.take(steady, 200000).allowed);
  EXPECT_FALSE(limit.take(steady, 200000).allowed);
}

}  // namespace
}  // namespace durori

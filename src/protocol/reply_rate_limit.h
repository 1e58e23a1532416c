// The rate limit of chunk replies, per source address. A chunk request is
// about 60 bytes and its reply up to 2 KiB, and nothing in the protocol
// proves where a request came from, so a spoofed request would make the
// tool send 30 times its size to any address. Each source may have at most
// kRepliesPerSecond replies per second on average, in bursts of at most
// kBurstReplies (a token bucket per source); requests beyond that are
// dropped unanswered, and the event log gets one line per source and
// minute while they are.
//
// The rate is chosen so that a real phone is never limited: a phone asks
// for the next block only after the last one arrived, so it would need a
// round trip under 50 microseconds on the LAN to reach 20000 blocks a
// second; on gigabit Ethernet the reply alone takes 17 microseconds on the
// wire, and the phone's and the tool's network stacks take longer still.
//
// Sources are kept in a fixed table of kSources entries (the one heard
// longest ago gives way to a new source), so a flood from ever-new
// addresses costs no memory. Used by the receive thread only: not
// thread-safe, allocation-free.
#pragma once

#include <array>
#include <cstdint>

namespace durori {

class ReplyRateLimit {
 public:
  static constexpr int kRepliesPerSecond = 20000;
  static constexpr int kBurstReplies = 2000;
  static constexpr int kSources = 256;
  static constexpr int64_t kLogIntervalNs = 60'000'000'000;

  // What became of one request.
  struct Verdict {
    bool allowed = true;
    // Set on a dropped request when this source's minute line is due: the
    // requests dropped since its last line, this one included.
    int64_t dropped_to_report = 0;
  };

  // One request from `address` (network order) at `now_ns` (a steady clock).
  Verdict take(uint32_t address, int64_t now_ns);

 private:
  struct Source {
    uint32_t address = 0;
    bool used = false;
    int64_t tokens_milli = 0;  // thousandths of a reply
    int64_t refilled_ns = 0;
    int64_t seen_ns = 0;
    int64_t dropped = 0;       // since the last line
    int64_t logged_ns = 0;
    bool ever_logged = false;
  };
  Source& source_of(uint32_t address, int64_t now_ns);

  std::array<Source, kSources> sources_{};
};

}  // namespace durori

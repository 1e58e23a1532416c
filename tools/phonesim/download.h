// One phone's firmware download: the chunk requests it sends, the strict
// check of every reply, retries on time-out, and the file assembled in
// memory.
//
// One request is outstanding at a time. Every request, a retry included,
// carries a new seq (1, 2, 3 ... within the download), so a late reply to an
// earlier try is recognised as stale and set aside rather than taken for a
// fault. A reply that is wrong is recorded with its reason and the block is
// asked for again; a block that gets no good reply after the allowed retries
// ends the download as failed. A phone with a stall fault stops asking
// mid-way: the download then neither finishes nor fails, and every later
// reply or time-out is ignored. Owned by its phone; not thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "address_plan.h"

namespace durori::phonesim {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

struct DownloadSettings {
  int block = 1024;                             // bytes asked for per request
  std::chrono::milliseconds timeout{300};       // wait for a reply before a retry
  int retries = 3;                              // retries per block after the first try
  std::int64_t max_length = 64 * 1024 * 1024;   // longer files are refused
};

inline constexpr std::size_t kMaxReasonsKept = 20;

class Download {
 public:
  // Starts the download of `gzf` (length announced by the order) from
  // `server`. When `request` is not empty afterwards it is the first chunk
  // request to send; otherwise the download has already ended (len 0 or a
  // length over the limit).
  Download(std::string mac, std::string gzf, std::int64_t length, Endpoint server, int order_seq,
           const DownloadSettings& settings, TimePoint now, std::string& request);

  // A datagram tagged as a chunk reply, received from `from`. Returns the
  // next request to send, if any.
  std::optional<std::string> on_reply(std::string_view datagram, Endpoint from, TimePoint now);
  // The time-out of the request with seq `request_seq` has come. Returns the
  // retry to send, if any (nothing when that request was answered meanwhile).
  std::optional<std::string> on_timeout(int request_seq, TimePoint now);

  // Stops asking for blocks for good (a stall fault); the download stays
  // unfinished.
  void stall(TimePoint now);

  bool finished() const { return finished_; }
  bool complete() const { return complete_; }
  bool stalled() const { return stalled_; }
  // Blocks received whole so far.
  int blocks_received() const { return blocks_; }
  // When the outstanding request times out, and its seq.
  TimePoint deadline() const { return deadline_; }
  int request_seq() const { return request_seq_; }

  const std::string& file() const { return gzf_; }
  std::int64_t length() const { return length_; }
  Endpoint server() const { return server_; }
  int order_seq() const { return order_seq_; }
  const std::string& data() const { return data_; }
  int requests() const { return requests_; }
  int retries() const { return retries_; }
  int bad_replies() const { return bad_replies_; }
  int stale_replies() const { return stale_replies_; }
  // The first kMaxReasonsKept reasons, each with the offset it concerned.
  const std::vector<std::string>& bad_reasons() const { return bad_reasons_; }
  const std::string& failure() const { return failure_; }
  TimePoint started() const { return started_; }
  TimePoint ended() const { return ended_; }
  // When it stalled (a stalled download only).
  TimePoint stalled_at() const { return ended_; }

 private:
  std::string next_request(TimePoint now);
  std::optional<std::string> retry_or_fail(std::string reason, TimePoint now);
  void finish(bool complete, std::string failure, TimePoint now);

  std::string mac_;
  std::string gzf_;
  std::int64_t length_;
  Endpoint server_;
  int order_seq_;
  DownloadSettings settings_;

  std::string data_;
  int request_seq_ = 0;       // seq of the outstanding request; earlier ones are 1 .. request_seq_-1
  int request_size_ = 0;
  int tries_ = 0;             // tries of the current block
  TimePoint deadline_{};
  bool finished_ = false;
  bool complete_ = false;
  bool stalled_ = false;
  int blocks_ = 0;

  int requests_ = 0;
  int retries_ = 0;
  int bad_replies_ = 0;
  int stale_replies_ = 0;
  std::vector<std::string> bad_reasons_;
  std::string failure_;
  TimePoint started_;
  TimePoint ended_{};
};

}  // namespace durori::phonesim

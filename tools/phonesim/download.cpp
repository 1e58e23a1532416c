/*
 * Drives one phone's chunked download: the constructor checks the announced length and leaves the
 * first request in its out-parameter, and on_reply and on_timeout each hand back the next request
 * text, if any. next_request is the only place that bumps the seq and try counters and arms the
 * deadline; retry_or_fail chooses between another try and finish. data_ grows block by block, and
 * finish and stall are the two ways it stops.
 */
#include "download.h"

#include <algorithm>

#include "protocol_text.h"

namespace durori::phonesim {

Download::Download(std::string mac, std::string gzf, std::int64_t length, Endpoint server,
                   int order_seq, const DownloadSettings& settings, TimePoint now,
                   std::string& request)
    : mac_(std::move(mac)),
      gzf_(std::move(gzf)),
      length_(length),
      server_(server),
      order_seq_(order_seq),
      settings_(settings),
      started_(now) {
  // Cleared first so an empty request tells the caller the download already ended in the
  // constructor.
  request.clear();
  if (length_ <= 0) {
    finish(false, "the order announced len=" + std::to_string(length_) + ", nothing to fetch", now);
    return;
  }
  if (length_ > settings_.max_length) {
    finish(false, "the order announced len=" + std::to_string(length_) + ", over the limit of " +
                      std::to_string(settings_.max_length),
           now);
    return;
  }
  // At most 4 MiB is reserved up front even when the order announces up to max_length.
  data_.reserve(static_cast<size_t>(std::min<std::int64_t>(length_, 4 * 1024 * 1024)));
  request = next_request(now);
}

std::string Download::next_request(TimePoint now) {
  ++request_seq_;
  ++requests_;
  ++tries_;
  const auto received = static_cast<std::int64_t>(data_.size());
  // The last block is shorter: length 2500, block 1024 and 2048 bytes received give 452.
  request_size_ = static_cast<int>(std::min<std::int64_t>(settings_.block, length_ - received));
  deadline_ = now + settings_.timeout;
  return chunk_request_text(mac_, request_seq_, gzf_, received, request_size_);
}

void Download::finish(bool complete, std::string failure, TimePoint now) {
  finished_ = true;
  complete_ = complete;
  failure_ = std::move(failure);
  ended_ = now;
}

std::optional<std::string> Download::retry_or_fail(std::string reason, TimePoint now) {
  // tries_ counts the first try too, so retries 3 allows four requests for a block before it
  // fails.
  if (tries_ > settings_.retries) {
    finish(false, "block at addr=" + std::to_string(data_.size()) + " not received after " +
                      std::to_string(tries_) + " tries (" + reason + ")",
           now);
    return std::nullopt;
  }
  ++retries_;
  return next_request(now);
}

void Download::stall(TimePoint now) {
  if (finished_ || stalled_) return;
  stalled_ = true;
  ended_ = now;
}

std::optional<std::string> Download::on_reply(std::string_view datagram, Endpoint from, TimePoint now) {
  if (finished_ || stalled_) {
    ++stale_replies_;
    return std::nullopt;
  }
  const ChunkExpectation expected{request_seq_, mac_, gzf_, static_cast<std::int64_t>(data_.size()),
                                  request_size_, length_};
  const ChunkReplyCheck check = check_chunk_reply(datagram, expected);
  // A reply tagged -k with 1 <= k < request_seq_ answers an earlier try and is only counted, not
  // treated as an error.
  if (check.seq && -*check.seq >= 1 && -*check.seq < request_seq_) {
    ++stale_replies_;  // the answer to an earlier try of this download
    return std::nullopt;
  }
  std::string error = check.error;
  // The sender is checked only once the content passes, so each bad reply records a single reason.
  if (error.empty() && from != server_) {
    error = "reply from " + format_endpoint(from.address, from.port) + ", the order came from " +
            format_endpoint(server_.address, server_.port);
  }
  if (!error.empty()) {
    ++bad_replies_;
    if (bad_reasons_.size() < kMaxReasonsKept) {
      bad_reasons_.push_back("addr=" + std::to_string(data_.size()) + ": " + error);
    }
    return retry_or_fail("bad reply: " + error, now);
  }
  data_.append(check.data);
  ++blocks_;
  // A good block resets the try count, so the retry allowance is per block, not per download.
  tries_ = 0;
  if (static_cast<std::int64_t>(data_.size()) >= length_) {
    finish(true, {}, now);
    return std::nullopt;
  }
  return next_request(now);
}

std::optional<std::string> Download::on_timeout(int request_seq, TimePoint now) {
  // Only the outstanding request's time-out counts; an older seq was answered or superseded.
  if (finished_ || stalled_ || request_seq != request_seq_) return std::nullopt;
  return retry_or_fail("no reply within " + std::to_string(settings_.timeout.count()) + " ms", now);
}

}  // namespace durori::phonesim

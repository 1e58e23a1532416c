/*
 * Carries one simulated phone's state changes: counting announcements and stops, recording each
 * order and choosing its acknowledgement, starting downloads, and rebooting onto a new version.
 * The announcement text is built once from the attributes and rebuilt only in come_back.
 * start_announcing, stop_announcing and begin_reboot each bump announce_token_, so any older token
 * no longer matches.
 */
#include "phone.h"

namespace durori::phonesim {

Phone::Phone(PhoneSetup setup)
    : index_(setup.index),
      address_(setup.address),
      attributes_(std::move(setup.attributes)),
      announcement_(announcement_text(attributes_)) {}

const std::string& Phone::announce() {
  ++announcements_;
  return announcement_;
}

void Phone::start_announcing(Endpoint to, std::uint16_t local_port) {
  announcing_ = true;
  announce_to_ = to;
  announce_port_ = local_port;
  ++announce_token_;
}

void Phone::stop_announcing() {
  ++stops_;
  announcing_ = false;
  ++announce_token_;
}

std::optional<std::string> Phone::take_order(const OrderText& order, bool broadcast, Endpoint from,
                                             TimePoint now, const std::string& message) {
  // Arrivals are counted per name and seq, so after:K counts repeats of the same order only.
  const int arrivals = ++arrivals_[{order.name, order.seq}];
  OrderRecord record;
  record.name = order.name;
  record.seq = order.seq;
  record.broadcast = broadcast;
  record.from = from;
  record.at = now;
  std::optional<std::string> ack;
  // The no-answer fault affects UPDATE only; the order is still recorded, with no acknowledgement.
  if (order.name == "UPDATE" && ignores_updates()) {
    record.note = "taken no notice of (fault no-answer)";
  } else if (acknowledges(attributes_.ack, arrivals)) {
    record.acked = true;
    record.ack_seq = acknowledged_seq(attributes_.ack, order.seq);
    ack = ack_text(mac(), record.ack_seq, message);
    ++acks_;
  }
  orders_.push_back(std::move(record));
  return ack;
}

std::optional<std::string> Phone::start_update(const OrderText& order, Endpoint from,
                                               const DownloadSettings& settings, TimePoint now) {
  // Writes to the latest record, so it must follow take_order for the same order.
  std::string& note = orders_.back().note;
  if (download_ && !download_->finished()) {
    note = "download already running";
    return std::nullopt;
  }
  // A repeat of the same order (same seq) after its download ended starts no new download.
  if (download_ && download_->order_seq() == order.seq) {
    note = "this order's download already ended";
    return std::nullopt;
  }
  std::string request;
  download_.emplace(mac(), order.gzf, order.len, from, order.seq, settings, now, request);
  ++downloads_started_;
  note = "download started";
  // An empty first request gives no datagram to send.
  if (request.empty()) return std::nullopt;
  return request;
}

void Phone::begin_reboot() {
  rebooting_ = true;
  ++reboots_;
  announcing_ = false;
  ++announce_token_;
}

void Phone::come_back(const std::string& version) {
  rebooting_ = false;
  // The announcement is rebuilt so later announcements carry the new version.
  attributes_[Field::Version] = version;
  announcement_ = announcement_text(attributes_);
}

}  // namespace durori::phonesim

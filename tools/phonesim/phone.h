// One simulated phone: who it is (index, address, attributes), what it has
// done (announcements, stops, orders and acknowledgements), its firmware
// download and the reboot that follows a good one. The fleet routes
// datagrams and timers to it; the phone decides what to answer. Owned by
// the fleet; not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "address_plan.h"
#include "download.h"
#include "phone_attributes.h"
#include "protocol_text.h"

namespace durori::phonesim {

// A phone as configured, before it runs.
struct PhoneSetup {
  int index = 0;
  Ipv4 address = 0;
  PhoneAttributes attributes;
};

// One order as the phone received it.
struct OrderRecord {
  std::string name;
  int seq = 0;
  bool broadcast = false;
  Endpoint from;
  TimePoint at{};
  bool acked = false;
  int ack_seq = 0;    // the seq written into the acknowledgement, when acked
  std::string note;   // what the phone made of it beyond the acknowledgement
};

class Phone {
 public:
  explicit Phone(PhoneSetup setup);

  int index() const { return index_; }
  Ipv4 address() const { return address_; }
  const PhoneAttributes& attributes() const { return attributes_; }
  const std::string& mac() const { return attributes_[Field::Mac]; }

  // Discovery: the announcement to send now (counted), and the state of the
  // re-announcing that follows it until the phone's stop arrives.
  const std::string& announce();
  void start_announcing(Endpoint to, std::uint16_t local_port);
  // A broadcast stop naming this phone.
  void stop_announcing();
  bool announcing() const { return announcing_; }
  Endpoint announce_to() const { return announce_to_; }
  std::uint16_t announce_port() const { return announce_port_; }
  // Changes whenever announcing starts or stops, so a pending re-announce
  // timer can tell whether it still counts.
  std::uint64_t announce_token() const { return announce_token_; }

  // Records an order and returns its acknowledgement text, if the phone's
  // acknowledgement mode gives one. `message` is the msg= text. A phone with
  // the no-answer fault records an UPDATE order and gives no answer.
  std::optional<std::string> take_order(const OrderText& order, bool broadcast, Endpoint from,
                                        TimePoint now, const std::string& message);
  // After take_order for an UPDATE: starts the download unless one is running
  // or the same order (same seq) has already been downloaded. Returns the
  // first chunk request to send, if any, and notes the decision on the
  // order's record.
  std::optional<std::string> start_update(const OrderText& order, Endpoint from,
                                          const DownloadSettings& settings, TimePoint now);

  // True for a phone that takes no notice of update orders (no-answer fault).
  bool ignores_updates() const { return attributes_.fault.kind == FaultKind::NoAnswer; }

  // After a good download the phone reboots: it goes silent (announcing
  // stops, every datagram is ignored) until it comes back announcing
  // `version`.
  void begin_reboot();
  void come_back(const std::string& version);
  bool rebooting() const { return rebooting_; }
  int reboots() const { return reboots_; }
  // Datagrams the phone did not hear because it was rebooting.
  int missed_while_rebooting() const { return missed_while_rebooting_; }
  void miss_while_rebooting() { ++missed_while_rebooting_; }
  const std::string& version() const { return attributes_[Field::Version]; }

  Download* download() { return download_ ? &*download_ : nullptr; }
  const Download* download() const { return download_ ? &*download_ : nullptr; }
  // Counts downloads started; part of the time-out timer tokens.
  int downloads_started() const { return downloads_started_; }

  int announcements() const { return announcements_; }
  int stops() const { return stops_; }
  int acks() const { return acks_; }
  const std::vector<OrderRecord>& orders() const { return orders_; }

 private:
  int index_;
  Ipv4 address_;
  PhoneAttributes attributes_;
  std::string announcement_;

  bool announcing_ = false;
  Endpoint announce_to_;
  std::uint16_t announce_port_ = 0;
  std::uint64_t announce_token_ = 0;
  int announcements_ = 0;
  int stops_ = 0;

  std::vector<OrderRecord> orders_;
  std::map<std::pair<std::string, int>, int> arrivals_;  // (order word, seq) -> times received
  int acks_ = 0;

  std::optional<Download> download_;
  int downloads_started_ = 0;

  bool rebooting_ = false;
  int reboots_ = 0;
  int missed_while_rebooting_ = 0;
};

}  // namespace durori::phonesim

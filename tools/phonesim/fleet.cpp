/*
 * Simulates a fleet of phones behind one datagram interface: receive classifies each datagram and
 * hands it to the discovery, stop, order or chunk-reply handler, which either appends replies to
 * the caller's out vector or schedules a timer. run_due pops every due timer from one queue and
 * acts on it, comparing a token so timers outdated by a newer download, request, announcement or
 * reboot do nothing; next_due tells the caller when that is. Phones are indexed by their position
 * in phones_, looked up by address and by MAC, and every dropped datagram is counted by reason.
 */
#include "fleet.h"

#include <algorithm>
#include <cctype>

#include "protocol_text.h"

namespace durori::phonesim {
namespace {

// Packs the download count into the high 32 bits and the request seq into the low 32, e.g. second
// download, seq 5 gives 0x0000000200000005, so a timer from an earlier download or request never
// matches.
std::uint64_t chunk_token(int downloads_started, int request_seq) {
  return (static_cast<std::uint64_t>(downloads_started) << 32) |
         static_cast<std::uint32_t>(request_seq);
}

}  // namespace

Fleet::Fleet(std::vector<PhoneSetup> phones, FleetSettings settings, TimePoint start)
    : settings_(std::move(settings)), start_(start), random_(settings_.seed) {
  phones_.reserve(phones.size());
  for (PhoneSetup& setup : phones) {
    // The position is taken before emplace_back, so it is the index the phone gets in phones_.
    const int position = static_cast<int>(phones_.size());
    by_address_.emplace(setup.address, position);
    phones_.emplace_back(std::move(setup));
    // The MAC is read from the stored phone because setup has been moved from.
    by_mac_.emplace(phones_.back().mac(), position);
  }
}

void Fleet::ignore(const Incoming& datagram, const std::string& reason, std::string_view detail) {
  // Every ignored datagram is counted under its reason; only the first kMaxNotesKept also get a
  // note with endpoints and printable bytes.
  ++ignored_[reason];
  if (notes_.size() < kMaxNotesKept) {
    std::string note = format_endpoint(datagram.from.address, datagram.from.port) + " -> " +
                       format_endpoint(datagram.to, datagram.local_port) + ": " + reason;
    if (!detail.empty()) note += " (" + std::string(detail) + ")";
    note += ": " + printable(datagram.bytes);
    notes_.push_back(std::move(note));
  }
}

std::vector<int> Fleet::phones_named(const std::string& mac) const {
  std::vector<int> named;
  const auto [first, last] = by_mac_.equal_range(mac);
  for (auto it = first; it != last; ++it) named.push_back(it->second);
  std::sort(named.begin(), named.end());
  return named;
}

int Fleet::phone_at(const Incoming& datagram) {
  const auto it = by_address_.find(datagram.to);
  if (it == by_address_.end()) {
    ignore(datagram, "addressed to no phone");
    return -1;
  }
  return it->second;
}

std::string Fleet::ack_message_for(const std::string& order_name) const {
  if (!settings_.ack_message.empty()) return settings_.ack_message;
  std::string message;
  // Without a configured message the ack is the lower-cased order name plus " ok", e.g. UPDATE
  // gives "update ok".
  for (const char c : order_name) message += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return message + " ok";
}

void Fleet::schedule(TimePoint due, int phone, TimerKind kind, std::uint64_t token, Endpoint to,
                     std::uint16_t port) {
  timers_.push(Timer{due, timer_order_++, phone, kind, token, to, port});
}

void Fleet::receive(const Incoming& datagram, TimePoint now, std::vector<Outgoing>& out) {
  switch (classify(datagram.bytes)) {
    case DatagramKind::Discovery: on_discovery(datagram, now); break;
    case DatagramKind::Stop: on_stop(datagram); break;
    case DatagramKind::Order: on_order(datagram, now, out); break;
    case DatagramKind::ChunkReply: on_chunk_reply(datagram, now, out); break;
    case DatagramKind::Other: ignore(datagram, "no tag a phone reads"); break;
  }
}

void Fleet::on_discovery(const Incoming& datagram, TimePoint now) {
  if (!is_discovery_request(datagram.bytes)) {
    ignore(datagram, "[broadcast] datagram that is not the 13-byte discovery request");
    return;
  }
  std::vector<int> targets;
  if (datagram.to == kLimitedBroadcast) {
    targets.reserve(phones_.size());
    for (size_t i = 0; i < phones_.size(); ++i) targets.push_back(static_cast<int>(i));
  } else if (const int phone = phone_at(datagram); phone >= 0) {
    targets.push_back(phone);
  }
  // Phones that are rebooting miss the request and are dropped from the targets.
  std::erase_if(targets, [this](int phone) {
    if (!phones_[phone].rebooting()) return false;
    phones_[phone].miss_while_rebooting();
    return true;
  });
  // A negative spread counts as 0; with spread 1000 each phone answers after a random 0 to 1000
  // microseconds, the answer itself going out from run_due.
  const auto spread = static_cast<std::uint64_t>(std::max<std::int64_t>(0, settings_.answer_spread.count()));
  for (const int phone : targets) {
    const auto delay = std::chrono::microseconds(spread > 0 ? random_() % (spread + 1) : 0);
    schedule(now + delay, phone, TimerKind::Answer, 0, datagram.from, datagram.local_port);
  }
}

void Fleet::on_stop(const Incoming& datagram) {
  StopText stop;
  if (const std::string error = parse_stop(datagram.bytes, stop); !error.empty()) {
    ignore(datagram, "malformed stop", error);
    return;
  }
  if (datagram.to != kLimitedBroadcast) {
    ignore(datagram, "stop not sent to 255.255.255.255");
    return;
  }
  const std::vector<int> targets = phones_named(stop.mac);
  if (targets.empty()) ignore(datagram, "stop for a MAC no phone has");
  for (const int phone : targets) {
    if (phones_[phone].rebooting()) {
      phones_[phone].miss_while_rebooting();
    } else {
      phones_[phone].stop_announcing();
    }
  }
}

void Fleet::on_order(const Incoming& datagram, TimePoint now, std::vector<Outgoing>& out) {
  // Orders are taken only on kOrderPort; a broadcast order selects phones by MAC, a unicast one
  // must name the addressed phone's own MAC.
  if (datagram.local_port != kOrderPort) {
    ignore(datagram, "order on a port other than 10000");
    return;
  }
  OrderText order;
  if (const std::string error = parse_order(datagram.bytes, order); !error.empty()) {
    ignore(datagram, "malformed order", error);
    return;
  }
  const bool broadcast = datagram.to == kLimitedBroadcast;
  std::vector<int> targets;
  if (broadcast) {
    targets = phones_named(order.mac);
    if (targets.empty()) ignore(datagram, "order for a MAC no phone has");
  } else if (const int phone = phone_at(datagram); phone >= 0) {
    if (phones_[phone].mac() == order.mac) {
      targets.push_back(phone);
    } else {
      ignore(datagram, "order naming another phone's MAC");
    }
  }
  const std::string message = ack_message_for(order.name);
  for (const int index : targets) {
    Phone& phone = phones_[index];
    if (phone.rebooting()) {
      phone.miss_while_rebooting();
      continue;
    }
    // The ack goes from the phone's address and kOrderPort back to the order's sender.
    if (auto ack = phone.take_order(order, broadcast, datagram.from, now, message)) {
      out.push_back({phone.address(), kOrderPort, datagram.from, std::move(*ack)});
    }
    // Only UPDATE starts a download, and not on phones that ignore updates; its first chunk
    // request goes out at once, unpaced.
    if (order.name == "UPDATE" && !phone.ignores_updates()) {
      if (auto request = phone.start_update(order, datagram.from, settings_.download, now)) {
        send_chunk_request(phone, std::move(*request), now, out);
      }
    }
  }
}

void Fleet::send_chunk_request(Phone& phone, std::string request, TimePoint now, std::vector<Outgoing>& out) {
  Download& download = *phone.download();
  const PhoneFault fault = phone.attributes().fault;
  // The stall fault is checked before each request: with stall_blocks 3, the request after the
  // third block never leaves and the download stalls.
  if (fault.kind == FaultKind::Stall && download.blocks_received() >= fault.stall_blocks) {
    download.stall(now);
    return;
  }
  out.push_back({phone.address(), kOrderPort, download.server(), std::move(request)});
  // The time-out is armed only for a request that actually left, tagged with this download and
  // seq.
  schedule(now + settings_.download.timeout, phone.index(), TimerKind::ChunkTimeout,
           chunk_token(phone.downloads_started(), download.request_seq()));
}

void Fleet::on_chunk_reply(const Incoming& datagram, TimePoint now, std::vector<Outgoing>& out) {
  if (datagram.to == kLimitedBroadcast) {
    ignore(datagram, "chunk reply sent as a broadcast");
    return;
  }
  const int index = phone_at(datagram);
  if (index < 0) return;
  Phone& phone = phones_[index];
  if (phone.rebooting()) {
    phone.miss_while_rebooting();
    return;
  }
  Download* download = phone.download();
  if (download == nullptr) {
    ignore(datagram, "chunk reply to a phone that never downloaded");
    return;
  }
  const bool was_complete = download->complete();
  auto request = download->on_reply(datagram.bytes, datagram.from, now);
  // Rebooting happens only on the transition to complete; the reply that completes the file
  // produces no further request.
  if (!was_complete && download->complete()) {
    reboot(phone, now);
    return;
  }
  if (request) {
    if (settings_.chunk_pace.count() > 0) {
      // Held back; the time-out is armed when it leaves.
      paced_requests_[phone.index()] = std::move(*request);
      schedule(now + settings_.chunk_pace, phone.index(), TimerKind::PacedRequest,
               chunk_token(phone.downloads_started(), download->request_seq()));
    } else {
      send_chunk_request(phone, std::move(*request), now, out);
    }
  }
}

void Fleet::reboot(Phone& phone, TimePoint now) {
  phone.begin_reboot();
  // A held paced request is dropped so nothing from the finished download leaves after the reboot.
  paced_requests_.erase(phone.index());
  // A NoReturn phone never gets a RebootEnd timer and so stays rebooting.
  if (phone.attributes().fault.kind == FaultKind::NoReturn) return;
  // Using the reboot count as token lets RebootEnd match only the latest reboot.
  schedule(now + settings_.reboot, phone.index(), TimerKind::RebootEnd, static_cast<std::uint64_t>(phone.reboots()));
}

void Fleet::come_back(Phone& phone) {
  std::string version = phone.version();
  // The version comes from the downloaded file unless the phone has the OldVersion fault, there
  // was no download, or firmware_version finds none.
  if (phone.attributes().fault.kind != FaultKind::OldVersion && phone.download() != nullptr) {
    if (auto from_file = firmware_version(phone.download()->data())) version = std::move(*from_file);
  }
  phone.come_back(version);
}

void Fleet::run_due(TimePoint now, std::vector<Outgoing>& out) {
  // Timers are handled in due order until the earliest one left lies in the future; timers
  // scheduled by a handler also run in this call if already due.
  while (!timers_.empty() && timers_.top().due <= now) {
    const Timer timer = timers_.top();
    timers_.pop();
    Phone& phone = phones_[timer.phone];
    switch (timer.kind) {
      case TimerKind::Answer:
        if (phone.rebooting()) break;  // the request reached it before it went down
        out.push_back({phone.address(), timer.port, timer.to, phone.announce()});
        if (settings_.reannounce.count() > 0) {
          phone.start_announcing(timer.to, timer.port);
          schedule(now + settings_.reannounce, timer.phone, TimerKind::Reannounce, phone.announce_token());
        }
        break;
      case TimerKind::Reannounce:
        // A phone no longer announcing, or a token that no longer matches, ends this chain of
        // reannounces.
        if (!phone.announcing() || timer.token != phone.announce_token()) break;
        out.push_back({phone.address(), phone.announce_port(), phone.announce_to(), phone.announce()});
        schedule(now + settings_.reannounce, timer.phone, TimerKind::Reannounce, phone.announce_token());
        break;
      case TimerKind::ChunkTimeout: {
        Download* download = phone.download();
        if (download == nullptr ||
            timer.token != chunk_token(phone.downloads_started(), download->request_seq())) {
          break;
        }
        if (auto request = download->on_timeout(download->request_seq(), now)) {
          send_chunk_request(phone, std::move(*request), now, out);
        }
        break;
      }
      case TimerKind::PacedRequest: {
        auto held = paced_requests_.find(timer.phone);
        Download* download = phone.download();
        if (held == paced_requests_.end()) break;
        // The held request is removed before the checks, so a stale one is discarded rather than
        // kept.
        std::string request = std::move(held->second);
        paced_requests_.erase(held);
        if (download == nullptr || download->finished() ||
            timer.token != chunk_token(phone.downloads_started(), download->request_seq())) {
          break;
        }
        send_chunk_request(phone, std::move(request), now, out);
        break;
      }
      case TimerKind::RebootEnd:
        // Only the timer of the latest reboot brings the phone back, and only if it is still
        // rebooting.
        if (phone.rebooting() && timer.token == static_cast<std::uint64_t>(phone.reboots())) come_back(phone);
        break;
    }
  }
}

std::optional<TimePoint> Fleet::next_due() const {
  if (timers_.empty()) return std::nullopt;
  return timers_.top().due;
}

int Fleet::downloads_finished() const {
  // Counts current downloads that ended as complete or failed; a stalled one is not finished.
  return static_cast<int>(std::count_if(phones_.begin(), phones_.end(), [](const Phone& phone) {
    return phone.download() != nullptr && phone.download()->finished();
  }));
}

}  // namespace durori::phonesim

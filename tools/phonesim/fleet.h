// The fleet: every simulated phone, the routing of received datagrams to
// them, and the timers that drive delayed answers, re-announcing, chunk
// time-outs and the reboot after a good download.
//
// The fleet does no input or output itself: it is handed each received
// datagram with the address it was sent to and the local port it arrived
// on, and it appends the datagrams to send (each with the phone address and
// port to send from) to a list. Broadcasts reach every phone (discovery) or
// the phones whose MAC they name (stop, orders); datagrams to a phone's
// address reach that phone. Everything a phone does not take is counted
// under a reason, with the first few examples kept. A phone that is
// rebooting hears nothing (each datagram it missed is counted on the
// phone). Single-threaded.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "address_plan.h"
#include "download.h"
#include "phone.h"

namespace durori::phonesim {

inline constexpr std::uint16_t kOrderPort = 10000;
inline constexpr std::uint16_t kSecondDiscoveryPort = 65000;
inline constexpr Ipv4 kLimitedBroadcast = 0xFFFFFFFFu;
inline constexpr std::size_t kMaxNotesKept = 50;

struct FleetSettings {
  // Each phone answers a discovery request after a random delay up to this.
  std::chrono::microseconds answer_spread{5000};
  // Re-announce period until the stop arrives; 0 announces once.
  std::chrono::milliseconds reannounce{500};
  DownloadSettings download;
  // Pause between a good chunk reply and the next request (0: none), so a
  // download can be slowed down enough to be watched.
  std::chrono::milliseconds chunk_pace{0};
  // After a good download a phone is silent this long, then answers as the
  // new version (see FaultKind for the phones that fail instead).
  std::chrono::milliseconds reboot{30000};
  // msg= text of acknowledgements; empty: the order word in lower case and " ok".
  std::string ack_message;
  std::uint64_t seed = 1;
};

struct Incoming {
  std::uint16_t local_port = 0;  // the port it arrived on
  Endpoint from;
  Ipv4 to = 0;                   // the destination address of the datagram
  std::string_view bytes;
};

struct Outgoing {
  Ipv4 from_address = 0;
  std::uint16_t from_port = 0;
  Endpoint to;
  std::string bytes;
};

class Fleet {
 public:
  Fleet(std::vector<PhoneSetup> phones, FleetSettings settings, TimePoint start);

  void receive(const Incoming& datagram, TimePoint now, std::vector<Outgoing>& out);
  // Runs every timer that is due at `now`.
  void run_due(TimePoint now, std::vector<Outgoing>& out);
  // When the next timer is due, if any is pending.
  std::optional<TimePoint> next_due() const;

  // Phones whose latest download has ended, complete or failed.
  int downloads_finished() const;
  const std::vector<Phone>& phones() const { return phones_; }
  // Datagrams no phone took, by reason, and the first kMaxNotesKept of them
  // with sender, reason and text.
  const std::map<std::string, int>& ignored() const { return ignored_; }
  const std::vector<std::string>& notes() const { return notes_; }
  TimePoint start() const { return start_; }

 private:
  enum class TimerKind { Answer, Reannounce, ChunkTimeout, PacedRequest, RebootEnd };
  struct Timer {
    TimePoint due;
    std::uint64_t order;  // keeps timers with the same due time first in, first out
    int phone;
    TimerKind kind;
    std::uint64_t token;
    Endpoint to;
    std::uint16_t port;
    bool operator>(const Timer& other) const {
      return due != other.due ? due > other.due : order > other.order;
    }
  };

  void ignore(const Incoming& datagram, const std::string& reason, std::string_view detail = {});
  std::vector<int> phones_named(const std::string& mac) const;
  // The phone a unicast datagram is for, or -1 (counted as ignored).
  int phone_at(const Incoming& datagram);

  void on_discovery(const Incoming& datagram, TimePoint now);
  void on_stop(const Incoming& datagram);
  void on_order(const Incoming& datagram, TimePoint now, std::vector<Outgoing>& out);
  void on_chunk_reply(const Incoming& datagram, TimePoint now, std::vector<Outgoing>& out);

  // Sends a chunk request now and arms its time-out from now; a phone with a
  // stall fault that has its blocks stalls instead.
  void send_chunk_request(Phone& phone, std::string request, TimePoint now, std::vector<Outgoing>& out);
  // After a good download: the phone goes silent and, unless it never comes
  // back, its return is timed.
  void reboot(Phone& phone, TimePoint now);
  void come_back(Phone& phone);
  void schedule(TimePoint due, int phone, TimerKind kind, std::uint64_t token, Endpoint to = {},
                std::uint16_t port = 0);
  std::string ack_message_for(const std::string& order_name) const;

  std::vector<Phone> phones_;
  FleetSettings settings_;
  TimePoint start_;
  std::unordered_map<Ipv4, int> by_address_;
  std::unordered_multimap<std::string, int> by_mac_;
  // Requests held back by the chunk pace, by phone index.
  std::unordered_map<int, std::string> paced_requests_;
  std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>> timers_;
  std::uint64_t timer_order_ = 0;
  std::mt19937_64 random_;
  std::map<std::string, int> ignored_;
  std::vector<std::string> notes_;
};

}  // namespace durori::phonesim

// The tool's one UDP socket and the state shared around it: the receive
// worker's handshake words, the command sequence counter that numbers every
// order, the scan step, the bound port and address, the network cards and
// the card each phone was heard on. The receive thread opens and owns the
// socket; the GUI thread (discovery, single-device orders) and the transmit
// worker (batch orders) send through the same socket, so phones always
// answer to the one port the receive thread listens on.
//
// Datagrams to 255.255.255.255 leave once per card (see CardSet), each with
// one of its card's addresses as sender, so no default route is needed and
// every card's phones hear them; the discovery request leaves once from every
// address of a card, so phones in each of its subnets can answer. Datagrams
// to one phone leave on the card it was last heard on, from the card's
// address in the phone's subnet; replies leave from the address their
// request was sent to. Where no card is known the routing table chooses.
//
// Every field that two threads touch is atomic or guards itself. Senders
// build their datagram text and destination in their own locals: nothing of
// a send is shared.
#pragma once

#include "platform/udp_socket.h"
#include "protocol/card_set.h"
#include "protocol/phone_cards.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <thread>

namespace durori {

// A worker's handshake: the state word (0 idle, 1 running, 2 stop requested,
// 3 stopped), the stop flag its loop polls, the loop flag (set while the
// receive loop runs) and the start flag that the new thread clears first.
struct WorkerControl {
  enum State : int { kIdle = 0, kRunning = 1, kStopRequested = 2, kStopped = 3 };
  std::atomic<int> state{kIdle};
  std::atomic<bool> stop{false};
  std::atomic<bool> loop{false};
  std::atomic<bool> start{false};
};

// Lets go of a worker's thread object: joins the thread when it has ended,
// leaves it running detached otherwise (a close that gave up its bounded
// wait; the process ends around it).
inline void release_worker_thread(std::thread& thread, bool ended) {
  if (!thread.joinable()) return;
  if (ended) {
    thread.join();
  } else {
    thread.detach();
  }
}

// Device ports: every order goes to 10000; the discovery request to 10000
// and then to 65000.
constexpr uint16_t kDevicePort = 10000;
constexpr uint16_t kSecondDiscoveryPort = 65000;

// Receive buffer: datagrams of up to 1536 bytes are handled; longer ones are
// dropped whole. Replies to received datagrams are built in 2048 bytes.
constexpr size_t kReceiveMax = 1536;
constexpr size_t kReplyBufferSize = 2048;

struct UdpEndpoint {
  WorkerControl control;
  std::atomic<int> command_sequence{0};
  std::atomic<uint8_t> scan_step{0};
  std::atomic<bool> scan_quiet{false};         // the running scan writes no end line
  std::atomic<SocketHandle> socket{kNoSocket};
  // True from a successful open and bind until the close: nothing is sent
  // from a socket that could not be bound (the system would bind it to a
  // port nobody listens on); the bind error stays the user's explanation.
  std::atomic<bool> ready{false};
  std::atomic<uint16_t> port{0};               // configured, then the port bound
  std::atomic<uint32_t> local_address{0};      // network order; 0 = any address
  CardSet cards;
  PhoneCards phone_cards;
};

// Advances the command sequence counter in one atomic step: add 1, and a
// result outside 1..999 becomes 1. Returns the new value, the order's seq.
int advance_command_sequence(UdpEndpoint& endpoint);

// Sends one datagram to 255.255.255.255 at `port` on every card broadcasts
// use (the routing table's choice when there is none), from each card's
// address in the subnet of `phone` (the phone an order names; 0: none) when
// it has one, else its first. A failure is logged once per card, source and
// report round as "<what>: <card> <address>: <reason>". Returns the number
// of cards it left on.
int send_broadcast(UdpEndpoint& endpoint, const void* bytes, size_t length, uint16_t port, const char* what,
                   uint32_t phone = 0);

// Sends the discovery request to 255.255.255.255 at `port` once from every
// address of every card broadcasts use (CardSet::discovery_sources); failures
// are logged as "scan: ...". Returns the number of sends that left.
int send_discovery(UdpEndpoint& endpoint, const void* bytes, size_t length, uint16_t port);

// Sends an order of a batch job. To 255.255.255.255: once per card as
// send_broadcast does ("send"), the phone's own card sending from its
// address in the phone's subnet. To a phone's address: on the card the
// phone with `mac` was last heard on, from the card's address in the phone's
// subnet (the routing table's choice when its card is unknown).
void send_order(UdpEndpoint& endpoint, const void* bytes, size_t length, Ipv4Endpoint to, std::string_view mac);

// Sends an order to the one phone with `mac` (a device-menu command). To
// 255.255.255.255: once, on the phone's card from the card's address in the
// phone's subnet; once per card, as send_broadcast does, when the phone's
// card is unknown. To a phone's address: as send_order.
void send_order_to_phone(UdpEndpoint& endpoint, const void* bytes, size_t length, Ipv4Endpoint to,
                         std::string_view mac);

// Sends a reply to a received datagram (from `to`, sent to our
// `arrival_address`) on the card it arrived on, from arrival_address when
// that is one of the card's addresses, else from the card's address in the
// sender's subnet; a broadcast reply whose card is unknown leaves on every
// card, a unicast one follows the routing table. Runs on the receive thread;
// allocates nothing unless a failure is logged.
void send_reply(UdpEndpoint& endpoint, const void* bytes, size_t length, Ipv4Endpoint to, unsigned arrival_card,
                uint32_t arrival_address = 0, uint32_t sender = 0);

// The reason of a failed send in words, as the log lines give it.
const char* send_error_text(SendError error, bool broadcast);

}  // namespace durori

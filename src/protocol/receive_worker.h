// The receive worker: a thread that opens and binds the endpoint's socket
// (address and port from the caller's settings, read on the thread when it
// opens the socket), then reads datagrams one at a time and hands each by its
// tag to the device table (announcements, answered with the broadcast stop;
// acknowledgements, logged first) or to the chunk request handler that the
// layer above connects (the firmware chunk service, answered with its
// reply; at most ReplyRateLimit's rate per source address, requests beyond
// it are dropped unanswered). Datagrams of more than 1536 bytes are dropped
// whole; untagged ones silently. Each datagram's arrival card and the address
// it was sent to are noted: replies leave on that card from that address, and
// an announcement records the card and its sender's address as its phone's
// place (forgotten again when the phone's row leaves the full table, so the
// memory stays bounded however many phones announce themselves).
//
// The receive path allocates nothing: the datagram and the reply live in the
// worker's own fixed buffers, one datagram handled to its end before the
// next is read. At close the blocked receive is woken by a datagram the tool
// sends to itself (and, should that not arrive, by shutting the socket down);
// every wait of the close is bounded.
#pragma once

#include "protocol/device_table.h"
#include "protocol/reply_rate_limit.h"
#include "protocol/udp_endpoint.h"

#include <cstdint>
#include <functional>
#include <thread>

namespace durori {

// What to send back for one received datagram; length 0 sends nothing.
struct DatagramReply {
  size_t length = 0;
  Ipv4Endpoint to;
  bool stop = false;  // the reply is the broadcast stop of an announcement
  // The MAC of the row an announcement pushed out of the full device table
  // (empty when none): its phone's card is forgotten with it.
  char left_mac[kCellBufferSize] = "";
};

// Answers one chunk request (its whole zero-terminated datagram): returns
// the reply's length in reply, or a length of 1 or less for no reply. Runs on
// the receive thread and must not allocate.
using ChunkRequestHandler = std::function<int(const char* request, char (&reply)[kReplyBufferSize])>;

// Where to bind: the address (network order, 0 for any) and the port as
// configured (only its low 16 bits are used; 0 lets the system choose).
struct BindSettings {
  uint32_t address = 0;
  int port = 0;
};
using BindSettingsSource = std::function<BindSettings()>;

// Handles one received datagram. `text` is zero-terminated (its bytes up to
// the first zero byte are the text the handlers see); `peer` is its sender.
// A reply, when there is one, is built in `reply`. Chunk requests go to
// `chunks` (none when it is empty).
DatagramReply handle_datagram(DeviceTable& devices, const ChunkRequestHandler& chunks, const char* text,
                              Ipv4Endpoint peer, char (&reply)[kReplyBufferSize]);

class ReceiveWorker {
 public:
  // bind_settings is asked once per start, on the receive thread.
  ReceiveWorker(UdpEndpoint& endpoint, DeviceTable& devices, BindSettingsSource bind_settings);
  ~ReceiveWorker();
  ReceiveWorker(const ReceiveWorker&) = delete;
  ReceiveWorker& operator=(const ReceiveWorker&) = delete;

  // Set before start().
  void set_chunk_handler(ChunkRequestHandler handler) { chunks_ = std::move(handler); }
  // Set before start(): datagrams that arrive on a card broadcasts do not
  // use (CardSet::is_left_out) are dropped before they are filed, logged or
  // answered. durori-cli's --card does this; the window lists phones on
  // every card.
  void set_drop_left_out_cards(bool drop) { drop_left_out_cards_ = drop; }

  // Starts the thread and returns once it is running.
  void start();
  // Stops the thread (bounded waits) and closes the socket.
  void stop();

  UdpEndpoint& endpoint() { return endpoint_; }
  // True when the thread has ended (or never ran).
  bool thread_ended() const;
  // Why the last start could not bind its socket (kNone when it could, or
  // before a start). Any thread.
  BindFailure bind_failure() const { return bind_failure_.load(); }
  // Datagrams handled since start (for benchmarks and soak runs).
  unsigned long long datagrams_handled() const { return handled_.load(std::memory_order_relaxed); }

 private:
  // The thread body.
  void run();
  bool open_socket();
  void log_pinned_address_without_card(uint32_t address);
  void receive_loop();
  // False when a chunk request from `peer` goes over its source's rate.
  bool chunk_request_allowed(const char* text, Ipv4Endpoint peer);
  void stop_loop();

  UdpEndpoint& endpoint_;
  DeviceTable& devices_;
  std::atomic<BindFailure> bind_failure_{BindFailure::kNone};
  BindSettingsSource bind_settings_;
  ChunkRequestHandler chunks_;
  ReplyRateLimit chunk_limit_;  // receive thread only
  bool drop_left_out_cards_ = false;
  std::thread thread_;
  std::atomic<bool> thread_exited_{true};  // false from start until the thread's last act
  std::atomic<unsigned long long> handled_{0};
  // Receive-thread buffers: the datagram (plus its terminating zero) and the reply.
  char receive_[kReceiveMax + 1];
  char reply_[kReplyBufferSize];
};

}  // namespace durori

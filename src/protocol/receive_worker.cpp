#include "protocol/receive_worker.h"

#include "base/ipv4.h"
#include "base/sleep.h"
#include "log/debug_trace.h"
#include "log/event_log.h"
#include "protocol/message.h"

#include <chrono>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

namespace durori {
namespace {

// Room for a burst of announcements from a full device table at once.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

// Records the card an announcement arrived on, and its sender's address,
// under the MAC of its stop ("[BC-STOP]mac=<mac>;"); an unknown card forgets
// the phone's card.
void remember_phone_card_of_stop(UdpEndpoint& endpoint, const char* stop, size_t length, unsigned arrival_card,
                                 uint32_t sender) {
  constexpr std::string_view kStopMac = "[BC-STOP]mac=";
  std::string_view text(stop, length);
  if (text.size() <= kStopMac.size() || text.substr(0, kStopMac.size()) != kStopMac || text.back() != ';') return;
  std::string_view mac = text.substr(kStopMac.size(), text.size() - kStopMac.size() - 1);
  SendCard card;
  endpoint.phone_cards.remember(mac, endpoint.cards.find(arrival_card, &card) ? arrival_card : 0, sender);
}

}  // namespace

DatagramReply handle_datagram(DeviceTable& devices, const ChunkRequestHandler& chunks, const char* text,
                              Ipv4Endpoint peer, char (&reply)[kReplyBufferSize]) {
  DatagramReply out;
  if (size_t n = tag_length(text, kTagBroadcast)) {
    const char* body = text + n;
    devices.handle_announcement(body, &out.left_mac);
    size_t stop = build_broadcast_stop(body, reply, sizeof reply);
    if (stop > 0) {
      out.length = stop;
      out.to = Ipv4Endpoint{broadcast_address(), peer.port};
      out.stop = true;
    }
  } else if (tag_length(text, kTagAck)) {
    char sender[24];
    format_addr_text(sender, sizeof sender, peer.address, peer.port);
    log_event("<%s>:%s", sender, text);
    devices.handle_acknowledgement(text);
  } else if (tag_length(text, kTagChunkRequest) && chunks) {
    int length = chunks(text, reply);
    if (length > 1) {
      out.length = static_cast<size_t>(length);
      out.to = peer;
    }
  }
  return out;
}

ReceiveWorker::ReceiveWorker(UdpEndpoint& endpoint, DeviceTable& devices, BindSettingsSource bind_settings)
    : endpoint_(endpoint), devices_(devices), bind_settings_(std::move(bind_settings)) {}

ReceiveWorker::~ReceiveWorker() { release_worker_thread(thread_, thread_ended()); }

bool ReceiveWorker::thread_ended() const { return thread_exited_.load(); }

bool ReceiveWorker::open_socket() {
  SocketHandle socket = udp_open();
  if (socket == kNoSocket) {
    log_event("ERROR: open socket fail !!!\n");
    return false;
  }
  endpoint_.socket.store(socket, std::memory_order_release);
  endpoint_.ready.store(false, std::memory_order_release);

  const BindSettings settings = bind_settings_ ? bind_settings_() : BindSettings{};
  uint32_t address = settings.address;
  // The port is 16 bits: a configured 70000 binds 4464, and both lines say so.
  const uint16_t port = static_cast<uint16_t>(settings.port);
  endpoint_.local_address.store(address);
  endpoint_.port.store(port);

  Ipv4Endpoint bind_address{address, port};
  char text[24];
  format_addr_text(text, sizeof text, bind_address.address, bind_address.port);
  log_event("bind address = %s\n", text);

  endpoint_.cards.set_pinned_address(address);
  BindFailure why = BindFailure::kNone;
  const bool bind_ok = udp_bind(socket, bind_address, &why);
  bind_failure_.store(why);
  if (!bind_ok) {
    log_event("ERROR: bind (port %d) fail !!!\n", static_cast<int>(port));
    log_pinned_address_without_card(address);
    return false;
  }
  udp_report_arrival_card(socket);
  endpoint_.ready.store(true, std::memory_order_release);  // bound: sends may leave
  Ipv4Endpoint bound;
  if (udp_local_endpoint(socket, &bound)) endpoint_.port.store(bound.port);
  log_event("udp rx bind port=%d, ok.\n", static_cast<int>(endpoint_.port.load()));
  log_pinned_address_without_card(address);

  udp_set_receive_buffer(socket, kReceiveBufferBytes);
  if (!udp_allow_broadcast(socket)) {
    log_event(" set BROADCAST option fail !!!\n");
    return false;
  }
  debug_trace(" set BROADCAST option ok.\n");
  return true;
}

void ReceiveWorker::log_pinned_address_without_card(uint32_t address) {
  if (address == 0 || endpoint_.cards.find_holder(address, nullptr)) return;
  std::string cards;
  for (const CardView& view : endpoint_.cards.snapshot()) {
    if (!cards.empty()) cards += ", ";
    cards += view.card.name + " " + addr_to_text(view.card.address);
  }
  if (cards.empty()) cards = "none";
  log_event("bind: no card holds %s (cards: %s)\n", addr_to_text(address).c_str(), cards.c_str());
}

bool ReceiveWorker::chunk_request_allowed(const char* text, Ipv4Endpoint peer) {
  if (!chunks_ || tag_length(text, kTagChunkRequest) == 0) return true;
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  const ReplyRateLimit::Verdict verdict = chunk_limit_.take(peer.address, now);
  if (verdict.dropped_to_report > 0) {
    char sender[24];
    format_addr_text(sender, sizeof sender, peer.address, peer.port);
    log_event("gzf: chunk requests from %s over %d a second: %d dropped unanswered (one line a minute)\n", sender,
              ReplyRateLimit::kRepliesPerSecond, static_cast<int>(std::min<int64_t>(verdict.dropped_to_report, 2147483647)));
  }
  return verdict.allowed;
}

void ReceiveWorker::receive_loop() {
  WorkerControl& control = endpoint_.control;
  SocketHandle socket = endpoint_.socket.load(std::memory_order_acquire);
  // The stop flag is cleared by start(), not here: a close that
  // comes while the socket is still being opened must not be forgotten.
  control.loop.store(true);
  while (!control.stop.load()) {
    Ipv4Endpoint peer{};
    unsigned arrival_card = 0;
    uint32_t arrival_address = 0;
    long n = udp_receive(socket, receive_, kReceiveMax, &peer, &arrival_card, &arrival_address);
    if (n > 0 && static_cast<size_t>(n) <= kReceiveMax) {
      receive_[n] = '\0';
      if ((drop_left_out_cards_ && endpoint_.cards.is_left_out(arrival_card)) ||
          !chunk_request_allowed(receive_, peer)) {
        handled_.fetch_add(1, std::memory_order_relaxed);
        continue;
      }
      DatagramReply reply = handle_datagram(devices_, chunks_, receive_, peer, reply_);
      if (reply.left_mac[0] != '\0') endpoint_.phone_cards.forget(reply.left_mac);
      if (reply.stop) remember_phone_card_of_stop(endpoint_, reply_, reply.length, arrival_card, peer.address);
      // A reply leaves from the address its request was sent to.
      if (reply.length > 0) {
        send_reply(endpoint_, reply_, reply.length, reply.to, arrival_card, arrival_address, peer.address);
      }
      handled_.fetch_add(1, std::memory_order_relaxed);
    } else if (n < 0 && control.stop.load()) {
      break;  // the socket was shut down to end the loop
    }
  }
  control.loop.store(false);
}

void ReceiveWorker::run() {
  WorkerControl& control = endpoint_.control;
  control.start.store(false);
  sleep_ms(16);
  debug_trace("tUdpRx_Thread(): entry\n");
  if (open_socket() && !control.stop.load()) receive_loop();
  if (control.stop.load()) {
    // A close that came while the socket was being opened found no socket
    // to close; close it here.
    SocketHandle late = endpoint_.socket.exchange(kNoSocket);
    if (late != kNoSocket) udp_close(late);
  }
  debug_trace("tUdpRx_Thread(): exit\n");
  control.state.store(WorkerControl::kStopped);
  thread_exited_.store(true);
}

void ReceiveWorker::start() {
  debug_trace("tUdpRx_WorkStart()\n");
  WorkerControl& control = endpoint_.control;
  control.state.store(WorkerControl::kRunning);
  control.stop.store(false);
  control.start.store(true);
  thread_exited_.store(false);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    thread_exited_.store(true);
    return;  // no receiving at all; the program runs on
  }
  while (control.start.load()) sleep_ms(17);
}

void ReceiveWorker::stop_loop() {
  WorkerControl& control = endpoint_.control;
  control.stop.store(true);
  // From here on the socket is this function's to close; senders find none.
  endpoint_.ready.store(false, std::memory_order_release);
  SocketHandle socket = endpoint_.socket.exchange(kNoSocket);
  if (socket == kNoSocket) return;

  uint32_t destination = endpoint_.local_address.load();
  if (destination == 0) {
    destination = loopback_address();
    endpoint_.local_address.store(destination);
  }
  udp_send(socket, kWakeUpDatagram, sizeof kWakeUpDatagram, Ipv4Endpoint{destination, endpoint_.port.load()});
  int sleeps = 0;
  do {
    sleep_ms(13);
  } while (control.loop.load() && ++sleeps < 21);
  // Should the wake-up datagram not have arrived (bound to an address it
  // cannot reach, say), shutting the socket down ends the receive.
  if (control.loop.load()) {
    udp_shutdown(socket);
    for (int i = 0; i < 20 && control.loop.load(); ++i) sleep_ms(5);
  }
  if (control.loop.load()) {
    udp_shutdown(socket);  // still inside a handler: left open, never reused
  } else {
    udp_close(socket);
  }
}

void ReceiveWorker::stop() {
  stop_loop();
  WorkerControl& control = endpoint_.control;
  int running = WorkerControl::kRunning;
  if (control.state.compare_exchange_strong(running, WorkerControl::kStopRequested)) {
    int sleeps = 0;
    do {
      sleep_ms(19);
    } while (control.state.load() == WorkerControl::kStopRequested && ++sleeps < 51);
    control.state.store(WorkerControl::kIdle);
  }
  if (thread_.joinable()) {
    // The loop has ended; what is left of the thread is its exit trace.
    for (int i = 0; i < 50 && !thread_exited_.load() && !control.loop.load(); ++i) sleep_ms(2);
    if (thread_exited_.load()) thread_.join();
  }
  debug_trace("tUdpRx_WorkClose()\n");
}

}  // namespace durori

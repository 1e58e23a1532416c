/*
 * Sends datagrams through the endpoint's shared socket and picks the network cards each kind of
 * send leaves on. Broadcasts use the cards that broadcast_cards returns. Orders to one phone use
 * the card that phone was last heard on, and replies use the card their request arrived on. Every
 * path ends in send_on_cards, which sends once per chosen card, or once through the routing table
 * when no card is chosen, and logs each failure through report_failure. The command sequence
 * counter advances by compare-and-swap, so threads can number orders without a lock.
 */
#include "protocol/udp_endpoint.h"

#include "base/ipv4.h"
#include "log/event_log.h"

namespace durori {
namespace {

void report_failure(UdpEndpoint& endpoint, const char* what, unsigned card, SendError error, bool broadcast) {
  char label[96];
  // Nothing is logged when first_failure returns false. When it returns true, it has filled label,
  // and an empty label leaves the card part out of the log line.
  if (!endpoint.cards.first_failure(card, label, sizeof label)) return;
  if (label[0] != '\0') {
    log_event("%s: %s: %s\n", what, label, send_error_text(error, broadcast));
  } else {
    log_event("%s: %s\n", what, send_error_text(error, broadcast));
  }
}

// Sends on each of the cards, or by the routing table when there is none.
int send_on_cards(UdpEndpoint& endpoint, const SendCard* cards, size_t count, const void* bytes, size_t length,
                  Ipv4Endpoint to, const char* what) {
  SocketHandle socket = endpoint.socket.load(std::memory_order_acquire);
  const bool broadcast = to.address == broadcast_address();
  // With no card chosen, the routing table picks the interface, and the result is 1 or 0, so
  // callers can count it like a card.
  if (count == 0) {
    SendResult result = udp_send(socket, bytes, length, to);
    if (!result.ok()) report_failure(endpoint, what, 0, result.error, broadcast);
    return result.ok() ? 1 : 0;
  }
  int sent = 0;
  // Every card is tried even after one fails, so one card that is down does not keep the others
  // from sending.
  for (size_t i = 0; i < count; ++i) {
    SendResult result = udp_send_on_card(socket, bytes, length, to, cards[i].index, cards[i].source);
    if (result.ok()) {
      ++sent;
    } else {
      report_failure(endpoint, what, cards[i].index, result.error, broadcast);
    }
  }
  return sent;
}

}  // namespace

// A failed compare_exchange_weak reloads current, and the loop recomputes next from the fresh
// value. Two threads therefore never get the same number for the same step.
int advance_command_sequence(UdpEndpoint& endpoint) {
  int current = endpoint.command_sequence.load(std::memory_order_relaxed);
  int next;
  do {
    next = current + 1;
    // Examples: current 5 gives 6, current 999 gives 1, and current 0 gives 1. A negative value,
    // or overflow past INT_MAX, also lands on 1.
    if (current >= 999 || next < 1) next = 1;
  } while (!endpoint.command_sequence.compare_exchange_weak(current, next, std::memory_order_relaxed));
  return next;
}

const char* send_error_text(SendError error, bool broadcast) {
  switch (error) {
    case SendError::kNone: return "sent";
    case SendError::kNoRoute: return broadcast ? "no route for broadcast" : "no route to the phone";
    case SendError::kCardDown: return "the card is down or gone";
    case SendError::kNotPermitted: return "the system refused to send (a firewall rule?)";
    case SendError::kBufferFull: return "the send buffer is full";
    case SendError::kNoSocket: return "no socket";
    case SendError::kOther: break;
  }
  // SendError::kOther, and any value the switch does not name, gives this generic text.
  return "send failed";
}

int send_broadcast(UdpEndpoint& endpoint, const void* bytes, size_t length, uint16_t port, const char* what) {
  // Nothing is sent until the socket has been bound. The result 0 then reads as "no card sent".
  if (!endpoint.ready.load(std::memory_order_acquire)) return 0;
  SendCard cards[CardSet::kMaxCards];
  size_t count = endpoint.cards.broadcast_cards(cards);
  // Cards are known but none is left for broadcasts, and no address is pinned. Falling through
  // would send once by the routing table, so the function returns here instead.
  if (count == 0 && endpoint.cards.size() > 0 && endpoint.cards.pinned_address() == 0) {
    return 0;  // every card is left out by the user
  }
  return send_on_cards(endpoint, cards, count, bytes, length, Ipv4Endpoint{broadcast_address(), port}, what);
}

void send_order(UdpEndpoint& endpoint, const void* bytes, size_t length, Ipv4Endpoint to, std::string_view mac) {
  if (to.address == broadcast_address()) {
    send_broadcast(endpoint, bytes, length, to.port, "send");
    return;
  }
  // The broadcast branch above does its own ready check inside send_broadcast. The ready check
  // here covers only unicast orders.
  if (!endpoint.ready.load(std::memory_order_acquire)) return;
  SendCard card;
  // When the phone's card is unknown, or no longer in the card set, count is 0 and the routing
  // table chooses.
  bool known = endpoint.cards.find(endpoint.phone_cards.card_of(mac), &card);
  send_on_cards(endpoint, &card, known ? 1 : 0, bytes, length, to, "send");
}

void send_reply(UdpEndpoint& endpoint, const void* bytes, size_t length, Ipv4Endpoint to, unsigned arrival_card) {
  SendCard cards[CardSet::kMaxCards];
  size_t count = 0;
  // Unlike the send paths, replies are not gated on ready, because they answer datagrams the
  // socket has already received.
  if (endpoint.cards.find(arrival_card, &cards[0])) {
    count = 1;
  } else if (to.address == broadcast_address()) {
    // A stop whose announcement's card is unknown: every card broadcasts
    // use, never one the user left out.
    count = endpoint.cards.broadcast_cards(cards);
  }
  send_on_cards(endpoint, cards, count, bytes, length, to, "reply");
}

}  // namespace durori

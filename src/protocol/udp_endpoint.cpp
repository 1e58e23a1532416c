#include "protocol/udp_endpoint.h"

#include "base/ipv4.h"
#include "log/event_log.h"

namespace durori {
namespace {

void report_failure(UdpEndpoint& endpoint, const char* what, SendCard card, SendError error, bool broadcast) {
  char label[96];
  if (!endpoint.cards.first_failure(card.index, label, sizeof label, card.source)) return;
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
  if (count == 0) {
    SendResult result = udp_send(socket, bytes, length, to);
    if (!result.ok()) report_failure(endpoint, what, SendCard{}, result.error, broadcast);
    return result.ok() ? 1 : 0;
  }
  int sent = 0;
  for (size_t i = 0; i < count; ++i) {
    SendResult result = udp_send_on_card(socket, bytes, length, to, cards[i].index, cards[i].source);
    if (result.ok()) {
      ++sent;
    } else {
      report_failure(endpoint, what, cards[i], result.error, broadcast);
    }
  }
  return sent;
}

}  // namespace

int advance_command_sequence(UdpEndpoint& endpoint) {
  int current = endpoint.command_sequence.load(std::memory_order_relaxed);
  int next;
  do {
    next = current + 1;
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
  return "send failed";
}

int send_broadcast(UdpEndpoint& endpoint, const void* bytes, size_t length, uint16_t port, const char* what,
                   uint32_t phone) {
  if (!endpoint.ready.load(std::memory_order_acquire)) return 0;
  SendCard cards[CardSet::kMaxCards];
  size_t count = endpoint.cards.broadcast_cards(cards, phone);
  if (count == 0 && endpoint.cards.size() > 0 && endpoint.cards.pinned_address() == 0) {
    return 0;  // every card is left out by the user
  }
  return send_on_cards(endpoint, cards, count, bytes, length, Ipv4Endpoint{broadcast_address(), port}, what);
}

int send_discovery(UdpEndpoint& endpoint, const void* bytes, size_t length, uint16_t port) {
  if (!endpoint.ready.load(std::memory_order_acquire)) return 0;
  SendCard sources[CardSet::kMaxSources];
  size_t count = endpoint.cards.discovery_sources(sources);
  if (count == 0 && endpoint.cards.size() > 0 && endpoint.cards.pinned_address() == 0) {
    return 0;  // every card is left out by the user
  }
  return send_on_cards(endpoint, sources, count, bytes, length, Ipv4Endpoint{broadcast_address(), port}, "scan");
}

namespace {

// A unicast order to a phone: on its card, from the card's address in the
// phone's subnet; by the routing table when its card is unknown.
void send_to_phone_address(UdpEndpoint& endpoint, const void* bytes, size_t length, Ipv4Endpoint to,
                           std::string_view mac) {
  SendCard card;
  bool known = endpoint.cards.find(endpoint.phone_cards.card_of(mac), &card, to.address);
  send_on_cards(endpoint, &card, known ? 1 : 0, bytes, length, to, "send");
}

}  // namespace

void send_order(UdpEndpoint& endpoint, const void* bytes, size_t length, Ipv4Endpoint to, std::string_view mac) {
  if (to.address == broadcast_address()) {
    send_broadcast(endpoint, bytes, length, to.port, "send", endpoint.phone_cards.place_of(mac).address);
    return;
  }
  if (!endpoint.ready.load(std::memory_order_acquire)) return;
  send_to_phone_address(endpoint, bytes, length, to, mac);
}

void send_order_to_phone(UdpEndpoint& endpoint, const void* bytes, size_t length, Ipv4Endpoint to,
                         std::string_view mac) {
  if (!endpoint.ready.load(std::memory_order_acquire)) return;
  if (to.address != broadcast_address()) {
    send_to_phone_address(endpoint, bytes, length, to, mac);
    return;
  }
  const PhonePlace place = endpoint.phone_cards.place_of(mac);
  SendCard card;
  if (endpoint.cards.find(place.card, &card, place.address)) {
    send_on_cards(endpoint, &card, 1, bytes, length, to, "send");
  } else {
    send_broadcast(endpoint, bytes, length, to.port, "send", place.address);
  }
}

void send_reply(UdpEndpoint& endpoint, const void* bytes, size_t length, Ipv4Endpoint to, unsigned arrival_card,
                uint32_t arrival_address, uint32_t sender) {
  const bool broadcast = to.address == broadcast_address();
  if (sender == 0 && !broadcast) sender = to.address;
  SendCard cards[CardSet::kMaxCards];
  size_t count = 0;
  if (endpoint.cards.find(arrival_card, &cards[0], sender, arrival_address)) {
    count = 1;
  } else if (broadcast) {
    // A stop whose announcement's card is unknown: every card broadcasts
    // use, never one the user left out.
    count = endpoint.cards.broadcast_cards(cards, sender);
  }
  send_on_cards(endpoint, cards, count, bytes, length, to, "reply");
}

}  // namespace durori

// The one kind of socket the tool uses: IPv4 UDP, blocking, with broadcast
// allowed. Thin wrappers over the system's socket calls so the protocol code
// stays portable (udp_socket_posix.cpp; udp_socket_win32.cpp with Winsock 2,
// which starts the socket library on the first udp_open).
//
// Addresses are kept as the 32-bit value in network byte order (as inet_addr
// gives it), ports in host order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace durori {

using SocketHandle = intptr_t;  // a descriptor, or a SOCKET on Windows
constexpr SocketHandle kNoSocket = -1;

struct Ipv4Endpoint {
  uint32_t address = 0;  // network byte order
  uint16_t port = 0;     // host order
};

// The limited broadcast address 255.255.255.255 and the loopback 127.0.0.1,
// in network byte order.
uint32_t broadcast_address();
uint32_t loopback_address();

SocketHandle udp_open();
// Why a bind failed, as far as it matters to the user.
enum class BindFailure { kNone, kAddressInUse, kAddressNotAvailable, kPermissionDenied, kOther };
// Binds the socket; on failure *why (when given) says why.
bool udp_bind(SocketHandle socket, Ipv4Endpoint local, BindFailure* why = nullptr);
bool udp_local_endpoint(SocketHandle socket, Ipv4Endpoint* local);
bool udp_allow_broadcast(SocketHandle socket);
// Asks for a receive buffer of at least `bytes` (forcing it past the system
// limit where the process may). Returns the size the system granted.
int udp_set_receive_buffer(SocketHandle socket, int bytes);

// Asks the system to tell, with every datagram received, the card it
// arrived on and the address it was sent to (see udp_receive).
bool udp_report_arrival_card(SocketHandle socket);

// Receives one datagram into buffer (at most capacity bytes), waiting as long
// as it takes. Returns the datagram's full length, which is larger than
// capacity when the datagram did not fit (its bytes are then cut and must not
// be used), or -1 on an error. *from gets the sender; *arrival_card, when
// given, the interface index of the card it arrived on (0 when unknown);
// *arrival_address, when given, the address it was sent to (one of ours, or
// a broadcast address; 0 when unknown), network order.
long udp_receive(SocketHandle socket, void* buffer, size_t capacity, Ipv4Endpoint* from,
                 unsigned* arrival_card = nullptr, uint32_t* arrival_address = nullptr);

// Why a send failed, in the few kinds a user can act on.
enum class SendError {
  kNone,
  kNoRoute,        // no route to the destination (or to any broadcast)
  kCardDown,       // the card is down or gone
  kNotPermitted,   // refused by the system (a firewall rule, say)
  kBufferFull,     // the send buffer is full
  kNoSocket,
  kOther,
};

struct SendResult {
  long bytes = -1;  // bytes sent, -1 on failure
  SendError error = SendError::kNone;
  bool ok() const { return bytes >= 0; }
};

// Sends one datagram; the system's routing table chooses the card.
SendResult udp_send(SocketHandle socket, const void* bytes, size_t length, Ipv4Endpoint to);
// Sends one datagram out of the card with interface index `card`, with
// `source` (network order; 0 lets the system choose) as sender address, any
// of the card's addresses (IP_PKTINFO on both systems). No route is needed: a
// destination the routing table does not know is taken to be on the card's
// own wire.
SendResult udp_send_on_card(SocketHandle socket, const void* bytes, size_t length, Ipv4Endpoint to, unsigned card,
                            uint32_t source);

// Makes a receive blocked in another thread return.
void udp_shutdown(SocketHandle socket);
void udp_close(SocketHandle socket);

// The first IPv4 address of a network interface that is up and not the
// loopback, in network byte order; 0 when there is none.
uint32_t first_local_ipv4();

}  // namespace durori

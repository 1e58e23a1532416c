// The one kind of socket the tool uses: IPv4 UDP, blocking, with broadcast
// allowed. Thin wrappers over the system's socket calls so the protocol code
// stays portable (udp_socket_posix.cpp here; a Winsock build has its own).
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
bool udp_bind(SocketHandle socket, Ipv4Endpoint local);
bool udp_local_endpoint(SocketHandle socket, Ipv4Endpoint* local);
bool udp_allow_broadcast(SocketHandle socket);
// Asks for a receive buffer of at least `bytes` (forcing it past the system
// limit where the process may). Returns the size the system granted.
int udp_set_receive_buffer(SocketHandle socket, int bytes);

// Receives one datagram into buffer (at most capacity bytes), waiting as long
// as it takes. Returns the datagram's full length, which is larger than
// capacity when the datagram did not fit (its bytes are then cut and must not
// be used), or -1 on an error. *from gets the sender.
long udp_receive(SocketHandle socket, void* buffer, size_t capacity, Ipv4Endpoint* from);
// Sends one datagram; returns the bytes sent or -1. Callers may ignore it.
long udp_send(SocketHandle socket, const void* bytes, size_t length, Ipv4Endpoint to);

// Makes a receive blocked in another thread return.
void udp_shutdown(SocketHandle socket);
void udp_close(SocketHandle socket);

// The first IPv4 address of a network interface that is up and not the
// loopback, in network byte order; 0 when there is none.
uint32_t first_local_ipv4();

}  // namespace durori

// Winsock 2 side of the UDP socket.
//
// Sending on a chosen card: WSASendMsg carries IP_PKTINFO (the card's index
// and the sender address, any of the card's addresses: a second address in
// the phones' factory subnet too), and the socket's IP_UNICAST_IF option
// names the same card for the one send. Windows takes the card from either
// and the sender from IP_PKTINFO. Wine (the test bed of this build) passes no
// control data on a send and takes the card from the option; the sender is
// then the system's choice: for a unicast the card's address in the
// destination's subnet (its route's source), for the limited broadcast the
// card's first address, so under Wine a discovery request meant to leave
// from a card's second address leaves from its first. The option belongs to
// the whole socket, so every send of the process holds one lock from setting
// the option to clearing it again.
//
// A blocked receive cannot be woken by shutdown() on Windows: udp_receive
// waits in short WSAPoll slices and ends once udp_shutdown marked its socket.
#include "platform/udp_socket.h"

#include "platform/adapters_win32.h"
#include "platform/socket_system.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace durori {
namespace {

SOCKET sock_of(SocketHandle handle) { return static_cast<SOCKET>(handle); }

sockaddr_in to_sockaddr(Ipv4Endpoint e) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = e.address;
  sa.sin_port = htons(e.port);
  return sa;
}

Ipv4Endpoint from_sockaddr(const sockaddr_in& sa) {
  return Ipv4Endpoint{sa.sin_addr.s_addr, ntohs(sa.sin_port)};
}

SendError send_error_of(int error) {
  switch (error) {
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAEADDRNOTAVAIL:
      return SendError::kNoRoute;
    case WSAENETDOWN:
    case WSAENETRESET:
      return SendError::kCardDown;
    case WSAEACCES:
      return SendError::kNotPermitted;
    case WSAENOBUFS:
    case WSAEWOULDBLOCK:
      return SendError::kBufferFull;
    case WSAENOTSOCK:
    case WSAEINVAL:
      return SendError::kNoSocket;
    default:
      return SendError::kOther;
  }
}

SendResult failed_send() { return SendResult{-1, send_error_of(::WSAGetLastError())}; }

// Held by every send: the IP_UNICAST_IF option is set and cleared under it.
std::mutex& send_lock() {
  static std::mutex lock;
  return lock;
}

bool set_unicast_card(SOCKET s, unsigned card) {
  DWORD index = htonl(card);  // the option takes the index in network order
  return ::setsockopt(s, IPPROTO_IP, IP_UNICAST_IF, reinterpret_cast<const char*>(&index), sizeof index) == 0;
}

// Sockets marked by udp_shutdown; their receives return -1. A fixed table,
// so that marking and checking allocate nothing.
constexpr int kShutdownSlots = 64;
std::atomic<SocketHandle> shut_down[kShutdownSlots];

bool is_shut_down(SocketHandle socket) {
  for (auto& slot : shut_down) {
    if (slot.load(std::memory_order_acquire) == socket) return true;
  }
  return false;
}

void mark_shut_down(SocketHandle socket) {
  if (is_shut_down(socket)) return;
  for (auto& slot : shut_down) {
    SocketHandle empty = kNoSocket;
    if (slot.compare_exchange_strong(empty, socket, std::memory_order_acq_rel)) return;
  }
}

void unmark_shut_down(SocketHandle socket) {
  for (auto& slot : shut_down) {
    SocketHandle marked = socket;
    slot.compare_exchange_strong(marked, kNoSocket, std::memory_order_acq_rel);
  }
}

struct ShutdownTableInit {
  ShutdownTableInit() {
    for (auto& slot : shut_down) slot.store(kNoSocket);
  }
} shutdown_table_init;

// WSARecvMsg is reached through a function pointer the socket hands out.
LPFN_WSARECVMSG receive_message_function(SOCKET s) {
  static std::atomic<LPFN_WSARECVMSG> function{nullptr};
  LPFN_WSARECVMSG found = function.load(std::memory_order_acquire);
  if (found != nullptr) return found;
  GUID guid = WSAID_WSARECVMSG;
  DWORD bytes = 0;
  if (::WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &guid, sizeof guid, &found, sizeof found, &bytes, nullptr,
                 nullptr) != 0) {
    return nullptr;
  }
  function.store(found, std::memory_order_release);
  return found;
}

constexpr INT kReceiveSliceMs = 200;

// Waits until the socket has a datagram (true) or was shut down (false).
bool wait_readable(SocketHandle socket) {
  for (;;) {
    if (is_shut_down(socket)) return false;
    WSAPOLLFD poll_fd{};
    poll_fd.fd = sock_of(socket);
    poll_fd.events = POLLRDNORM;
    int n = ::WSAPoll(&poll_fd, 1, kReceiveSliceMs);
    if (n < 0) return false;
    if (n > 0) return !is_shut_down(socket);
  }
}

}  // namespace

uint32_t broadcast_address() { return htonl(INADDR_BROADCAST); }
uint32_t loopback_address() { return htonl(INADDR_LOOPBACK); }

SocketHandle udp_open() {
  if (start_socket_system() != SocketSystemStart::kReady) return kNoSocket;
  SOCKET s = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return kNoSocket;
  // A datagram that met a closed port must not fail the next receive with
  // WSAECONNRESET (the ICMP answer would end up in the receive loop).
  BOOL report = FALSE;
  DWORD bytes = 0;
  ::WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &bytes, nullptr, nullptr);
  unmark_shut_down(static_cast<SocketHandle>(s));
  return static_cast<SocketHandle>(s);
}

bool udp_bind(SocketHandle socket, Ipv4Endpoint local, BindFailure* why) {
  sockaddr_in sa = to_sockaddr(local);
  if (::bind(sock_of(socket), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return true;
  if (why != nullptr) {
    switch (::WSAGetLastError()) {
      case WSAEADDRINUSE: *why = BindFailure::kAddressInUse; break;
      case WSAEADDRNOTAVAIL: *why = BindFailure::kAddressNotAvailable; break;
      case WSAEACCES: *why = BindFailure::kPermissionDenied; break;
      default: *why = BindFailure::kOther; break;
    }
  }
  return false;
}

bool udp_local_endpoint(SocketHandle socket, Ipv4Endpoint* local) {
  sockaddr_in sa{};
  int len = sizeof sa;
  if (::getsockname(sock_of(socket), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return false;
  *local = from_sockaddr(sa);
  return true;
}

bool udp_allow_broadcast(SocketHandle socket) {
  BOOL on = TRUE;
  return ::setsockopt(sock_of(socket), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

int udp_set_receive_buffer(SocketHandle socket, int bytes) {
  ::setsockopt(sock_of(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
  int granted = 0;
  int len = sizeof granted;
  ::getsockopt(sock_of(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&granted), &len);
  return granted;
}

bool udp_report_arrival_card(SocketHandle socket) {
  DWORD on = 1;
  return ::setsockopt(sock_of(socket), IPPROTO_IP, IP_PKTINFO, reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

long udp_receive(SocketHandle socket, void* buffer, size_t capacity, Ipv4Endpoint* from, unsigned* arrival_card,
                 uint32_t* arrival_address) {
  if (arrival_card) *arrival_card = 0;
  if (arrival_address) *arrival_address = 0;
  const SOCKET s = sock_of(socket);
  LPFN_WSARECVMSG receive_message = receive_message_function(s);
  for (;;) {
    if (!wait_readable(socket)) return -1;
    sockaddr_in sa{};
    WSABUF data{static_cast<ULONG>(capacity), static_cast<char*>(buffer)};
    alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))];
    WSAMSG msg{};
    msg.name = reinterpret_cast<sockaddr*>(&sa);
    msg.namelen = sizeof sa;
    msg.lpBuffers = &data;
    msg.dwBufferCount = 1;
    msg.Control.buf = control;
    msg.Control.len = sizeof control;
    DWORD received = 0;
    int rc;
    if (receive_message != nullptr) {
      rc = receive_message(s, &msg, &received, nullptr, nullptr);
    } else {
      int len = sizeof sa;
      int n = ::recvfrom(s, static_cast<char*>(buffer), static_cast<int>(capacity), 0, reinterpret_cast<sockaddr*>(&sa),
                         &len);
      rc = n < 0 ? SOCKET_ERROR : 0;
      received = n < 0 ? 0 : static_cast<DWORD>(n);
      msg.Control.len = 0;
    }
    if (from) *from = from_sockaddr(sa);
    if (rc != 0) {
      const int error = ::WSAGetLastError();
      // Windows cuts a datagram longer than the buffer and says so; its
      // real length is not told, one byte more than the buffer stands for it.
      if (error == WSAEMSGSIZE) return static_cast<long>(capacity) + 1;
      if (error == WSAECONNRESET || error == WSAEWOULDBLOCK || error == WSAEINTR) continue;
      return -1;
    }
    if (msg.dwFlags & MSG_TRUNC) return static_cast<long>(capacity) + 1;
    if ((arrival_card || arrival_address) && msg.Control.len > 0) {
      for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&msg); c != nullptr; c = WSA_CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
          IN_PKTINFO info;
          std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
          if (arrival_card) *arrival_card = info.ipi_ifindex;
          if (arrival_address) *arrival_address = info.ipi_addr.s_addr;  // the datagram's destination
        }
      }
    }
    return static_cast<long>(received);
  }
}

SendResult udp_send(SocketHandle socket, const void* bytes, size_t length, Ipv4Endpoint to) {
  if (socket == kNoSocket) return SendResult{-1, SendError::kNoSocket};
  sockaddr_in sa = to_sockaddr(to);
  std::lock_guard<std::mutex> lock(send_lock());
  int n = ::sendto(sock_of(socket), static_cast<const char*>(bytes), static_cast<int>(length), 0,
                   reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  if (n == SOCKET_ERROR) return failed_send();
  return SendResult{n, SendError::kNone};
}

SendResult udp_send_on_card(SocketHandle socket, const void* bytes, size_t length, Ipv4Endpoint to, unsigned card,
                            uint32_t source) {
  if (socket == kNoSocket) return SendResult{-1, SendError::kNoSocket};
  const SOCKET s = sock_of(socket);
  sockaddr_in sa = to_sockaddr(to);
  WSABUF data{static_cast<ULONG>(length), const_cast<char*>(static_cast<const char*>(bytes))};
  alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))] = {};
  WSAMSG msg{};
  msg.name = reinterpret_cast<sockaddr*>(&sa);
  msg.namelen = sizeof sa;
  msg.lpBuffers = &data;
  msg.dwBufferCount = 1;
  msg.Control.buf = control;
  msg.Control.len = sizeof control;
  WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&msg);
  c->cmsg_level = IPPROTO_IP;
  c->cmsg_type = IP_PKTINFO;
  c->cmsg_len = WSA_CMSG_LEN(sizeof(IN_PKTINFO));
  IN_PKTINFO info{};
  info.ipi_ifindex = card;
  info.ipi_addr.s_addr = source;
  std::memcpy(WSA_CMSG_DATA(c), &info, sizeof info);

  std::lock_guard<std::mutex> lock(send_lock());
  if (!set_unicast_card(s, card)) return failed_send();
  DWORD sent = 0;
  int rc = ::WSASendMsg(s, &msg, 0, &sent, nullptr, nullptr);
  SendResult result = rc == 0 ? SendResult{static_cast<long>(sent), SendError::kNone} : failed_send();
  set_unicast_card(s, 0);
  return result;
}

void udp_shutdown(SocketHandle socket) {
  if (socket == kNoSocket) return;
  mark_shut_down(socket);
  ::shutdown(sock_of(socket), SD_BOTH);
}

void udp_close(SocketHandle socket) {
  if (socket == kNoSocket) return;
  ::closesocket(sock_of(socket));
  unmark_shut_down(socket);
}

uint32_t first_local_ipv4() {
  for (const AdapterInfo& adapter : list_ipv4_adapters()) {
    if (adapter.up && !adapter.loopback && !adapter.addresses.empty()) return adapter.addresses.front().address;
  }
  return 0;
}

}  // namespace durori

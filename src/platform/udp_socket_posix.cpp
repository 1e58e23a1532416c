/*
 * Wraps the BSD socket calls for IPv4 UDP on POSIX systems. Endpoints are converted to and from
 * sockaddr_in, with the address left in network order and only the port swapped. Send and bind
 * errors are mapped from errno to the portable enums. udp_receive and udp_send_on_card both use
 * recvmsg or sendmsg with one data piece and one IP_PKTINFO control message. That message carries
 * the arrival card and destination, or the outgoing card and source. udp_report_arrival_card must
 * be set on the socket before receives can report the card.
 */
#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace durori {
namespace {

sockaddr_in to_sockaddr(Ipv4Endpoint e) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = e.address;
  // Only the port is converted: the address is already in network order.
  sa.sin_port = htons(e.port);
  return sa;
}

Ipv4Endpoint from_sockaddr(const sockaddr_in& sa) {
  return Ipv4Endpoint{sa.sin_addr.s_addr, ntohs(sa.sin_port)};
}

// Several errno values fold into each user-facing kind; anything not listed becomes kOther.
SendError send_error_of(int error) {
  switch (error) {
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EADDRNOTAVAIL:
      return SendError::kNoRoute;
    case ENETDOWN:
    case ENODEV:
    case ENXIO:
      return SendError::kCardDown;
    case EPERM:
    case EACCES:
      return SendError::kNotPermitted;
    case ENOBUFS:
    case EAGAIN:
      return SendError::kBufferFull;
    case EBADF:
    case ENOTSOCK:
      return SendError::kNoSocket;
    default:
      return SendError::kOther;
  }
}

// A one-piece message to or from `address`, with room for its control data.
msghdr message_header(sockaddr_in* address, iovec* piece, char* control, size_t control_size) {
  msghdr msg{};
  msg.msg_name = address;
  msg.msg_namelen = sizeof *address;
  msg.msg_iov = piece;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  // The control length must cover the whole buffer, or the system has no room for the pktinfo
  // message.
  msg.msg_controllen = control_size;
  return msg;
}

SendResult result_of(ssize_t n) {
  SendResult result;
  result.bytes = n;
  // errno is read right after the failing call, before anything else can change it.
  if (n < 0) result.error = send_error_of(errno);
  return result;
}

}  // namespace

uint32_t broadcast_address() { return htonl(INADDR_BROADCAST); }
uint32_t loopback_address() { return htonl(INADDR_LOOPBACK); }

SocketHandle udp_open() {
  // SOCK_CLOEXEC keeps the socket out of programs started later.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  return fd < 0 ? kNoSocket : fd;
}

bool udp_bind(SocketHandle socket, Ipv4Endpoint local, BindFailure* why) {
  sockaddr_in sa = to_sockaddr(local);
  // The bind errno is read before anything else runs, so why gets the cause of this failure.
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return true;
  if (why != nullptr) {
    switch (errno) {
      case EADDRINUSE: *why = BindFailure::kAddressInUse; break;
      case EADDRNOTAVAIL: *why = BindFailure::kAddressNotAvailable; break;
      case EACCES:
      case EPERM: *why = BindFailure::kPermissionDenied; break;
      default: *why = BindFailure::kOther; break;
    }
  }
  return false;
}

bool udp_local_endpoint(SocketHandle socket, Ipv4Endpoint* local) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return false;
  *local = from_sockaddr(sa);
  return true;
}

bool udp_allow_broadcast(SocketHandle socket) {
  int on = 1;
  return ::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

int udp_set_receive_buffer(SocketHandle socket, int bytes) {
  // SO_RCVBUFFORCE passes the system limit for a privileged process; the
  // plain option is capped at net.core.rmem_max.
  if (::setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0) {
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  }
  int granted = 0;
  socklen_t len = sizeof granted;
  ::getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &granted, &len);
  return granted;
}

bool udp_report_arrival_card(SocketHandle socket) {
  int on = 1;
  return ::setsockopt(socket, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) == 0;
}

long udp_receive(SocketHandle socket, void* buffer, size_t capacity, Ipv4Endpoint* from, unsigned* arrival_card,
                 uint32_t* arrival_address) {
  sockaddr_in sa{};
  iovec io{buffer, capacity};
  // Aligned for cmsghdr, since the CMSG macros read headers in place.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
  msghdr msg = message_header(&sa, &io, control, sizeof control);
  ssize_t n;
  do {
    // MSG_TRUNC makes the call return the datagram's real length, so a
    // datagram longer than the buffer can be told from one that fits.
    n = ::recvmsg(socket, &msg, MSG_TRUNC);
  } while (n < 0 && errno == EINTR);
  // The sender is written even when the receive failed; sa is then still zero.
  if (from) *from = from_sockaddr(sa);
  // The outputs are reset first, so a datagram without a pktinfo message reports 0.
  if (arrival_card) *arrival_card = 0;
  if (arrival_address) *arrival_address = 0;
  if (n >= 0 && (arrival_card || arrival_address)) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info;
        // Copied out, since CMSG_DATA need not be aligned for in_pktinfo.
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        if (arrival_card) *arrival_card = static_cast<unsigned>(info.ipi_ifindex);
        // ipi_addr is the header's destination; ipi_spec_dst would be the
        // system's own pick of a reply address, which Windows does not give.
        if (arrival_address) *arrival_address = info.ipi_addr.s_addr;
      }
    }
  }
  return n;
}

SendResult udp_send(SocketHandle socket, const void* bytes, size_t length, Ipv4Endpoint to) {
  // A socket that never opened is reported as kNoSocket without a system call.
  if (socket == kNoSocket) return SendResult{-1, SendError::kNoSocket};
  sockaddr_in sa = to_sockaddr(to);
  return result_of(
      ::sendto(socket, bytes, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa));
}

SendResult udp_send_on_card(SocketHandle socket, const void* bytes, size_t length, Ipv4Endpoint to, unsigned card,
                            uint32_t source) {
  if (socket == kNoSocket) return SendResult{-1, SendError::kNoSocket};
  sockaddr_in sa = to_sockaddr(to);
  iovec io{const_cast<void*>(bytes), length};
  // Zeroed, so that any fields not set below reach the system as zero.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr msg = message_header(&sa, &io, control, sizeof control);
  // The buffer is at least one header long, so the first header is never null.
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = IPPROTO_IP;
  c->cmsg_type = IP_PKTINFO;
  c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  // ipi_ifindex picks the outgoing card, and ipi_spec_dst its source address, where 0 leaves the
  // choice to the system.
  info.ipi_ifindex = static_cast<int>(card);
  info.ipi_spec_dst.s_addr = source;
  std::memcpy(CMSG_DATA(c), &info, sizeof info);
  return result_of(::sendmsg(socket, &msg, MSG_NOSIGNAL));
}

void udp_shutdown(SocketHandle socket) {
  // Shutting down both directions makes a recvmsg blocked in another thread return.
  if (socket != kNoSocket) ::shutdown(socket, SHUT_RDWR);
}

void udp_close(SocketHandle socket) {
  if (socket != kNoSocket) ::close(socket);
}

uint32_t first_local_ipv4() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return 0;
  uint32_t found = 0;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    // Unlike list_network_cards, only up and not loopback are required, and the first match in
    // getifaddrs order wins.
    if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    found = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
    break;
  }
  ::freeifaddrs(list);
  return found;
}

}  // namespace durori

/*
 * Wraps the Linux socket calls for the phone fleet. PhoneSockets opens one non-blocking UDP socket
 * per port on 0.0.0.0. receive uses recvmsg with IP_PKTINFO control data to learn which local
 * address a datagram was sent to. send uses sendmsg with an IP_PKTINFO source address, so many
 * phone addresses can share one port's socket. Truncation and send-failure counters grow across
 * calls for the run summary. The two free functions are checks made before anything is bound.
 */
#include "udp_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace durori::phonesim {
namespace {

std::string errno_text() {
  return std::strerror(errno);
}

sockaddr_in socket_address(Ipv4 address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  // Addresses and ports are kept in host order here and converted to network order for the kernel.
  sa.sin_addr.s_addr = htonl(address);
  sa.sin_port = htons(port);
  return sa;
}

}  // namespace

PhoneSockets::~PhoneSockets() {
  for (const Socket& s : sockets_) ::close(s.fd);
}

std::string PhoneSockets::open(const std::vector<std::uint16_t>& ports, int receive_buffer) {
  for (const std::uint16_t port : ports) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return "socket: " + errno_text();
    // The descriptor is recorded before any option is set, so when a later step fails the
    // destructor still closes it.
    sockets_.push_back({fd, port});
    const int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0 ||
        ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one) != 0) {
      return "setsockopt on port " + std::to_string(port) + ": " + errno_text();
    }
    // SO_RCVBUFFORCE needs CAP_NET_ADMIN; the fallback SO_RCVBUF is capped by the kernel, and its
    // result is ignored.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &receive_buffer, sizeof receive_buffer) != 0) {
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    const int send_buffer = 4 * 1024 * 1024;
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &send_buffer, sizeof send_buffer) != 0) {
      ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
    }
    const sockaddr_in any = socket_address(INADDR_ANY, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
      // open stops at the first failure; sockets already opened stay in sockets_ until
      // destruction.
      return "bind 0.0.0.0:" + std::to_string(port) + ": " + errno_text();
    }
  }
  return {};
}

bool PhoneSockets::receive(std::size_t i, std::vector<char>& buffer, Incoming& datagram) {
  sockaddr_in from{};
  // The control buffer is aligned for cmsghdr and sized for exactly one in_pktinfo record.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
  iovec iov{buffer.data(), buffer.size()};
  msghdr msg{};
  msg.msg_name = &from;
  msg.msg_namelen = sizeof from;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  for (;;) {
    const ssize_t n = ::recvmsg(sockets_[i].fd, &msg, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;  // nothing waits (EAGAIN) or the socket failed
    }
    // recvmsg overwrote the name and control lengths, so they are restored before the dropped
    // datagram's successor is read.
    if ((msg.msg_flags & MSG_TRUNC) != 0) {
      ++truncated_;
      msg.msg_namelen = sizeof from;
      msg.msg_controllen = sizeof control;
      continue;
    }
    datagram.local_port = sockets_[i].port;
    datagram.from = {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
    // Stays 0 when no IP_PKTINFO record arrives.
    datagram.to = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        datagram.to = ntohl(info.ipi_addr.s_addr);
      }
    }
    // The view points into `buffer`, so it is valid only until the next receive into the same
    // buffer.
    datagram.bytes = std::string_view(buffer.data(), static_cast<size_t>(n));
    return true;
  }
}

bool PhoneSockets::send(const Outgoing& out) {
  const Socket* socket = nullptr;
  // Linear search by port; if two sockets share a port, the last one wins.
  for (const Socket& s : sockets_) {
    if (s.port == out.from_port) socket = &s;
  }
  if (socket == nullptr) {
    ++send_failures_;
    last_send_error_ = "no socket on port " + std::to_string(out.from_port);
    return false;
  }
  sockaddr_in to = socket_address(out.to.address, out.to.port);
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  iovec iov{const_cast<char*>(out.bytes.data()), out.bytes.size()};
  msghdr msg{};
  msg.msg_name = &to;
  msg.msg_namelen = sizeof to;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = IPPROTO_IP;
  c->cmsg_type = IP_PKTINFO;
  c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  // ipi_spec_dst sets the source address, and the zero ipi_ifindex leaves the interface to
  // routing.
  info.ipi_spec_dst.s_addr = htonl(out.from_address);
  std::memcpy(CMSG_DATA(c), &info, sizeof info);

  // Up to 50 attempts. On a full queue or ENOBUFS it waits up to 10 ms for POLLOUT, so it gives up
  // after roughly 500 ms; EINTR retries also use attempts.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (::sendmsg(socket->fd, &msg, 0) >= 0) return true;
    if (errno == EINTR) continue;
    // Any other error ends the attempts at once and is recorded below.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS) break;
    pollfd p{socket->fd, POLLOUT, 0};
    ::poll(&p, 1, 10);
  }
  ++send_failures_;
  last_send_error_ = "send from " + format_endpoint(out.from_address, out.from_port) + " to " +
                     format_endpoint(out.to.address, out.to.port) + ": " + errno_text();
  return false;
}

bool in_private_network_namespace(std::string& why) {
  struct stat own{}, first{};
  if (::stat("/proc/self/ns/net", &own) == 0 && ::stat("/proc/1/ns/net", &first) == 0) {
    // Namespaces are compared by the inode and device of their /proc links; equal means the
    // process shares process 1's network.
    if (own.st_ino != first.st_ino || own.st_dev != first.st_dev) {
      why = "network namespace differs from process 1's";
      return true;
    }
    why = "this is the network namespace of process 1, not a private one";
    return false;
  }
  // This fallback is used only when either /proc entry cannot be stat'ed.
  const char* netns = std::getenv("DURORI_NETNS");
  const char* netlab = std::getenv("NETLAB_INSIDE");
  if ((netns != nullptr && std::strcmp(netns, "1") == 0) ||
      (netlab != nullptr && std::strcmp(netlab, "1") == 0)) {
    why = "the lab script set DURORI_NETNS=1";
    return true;
  }
  why = "the namespace of process 1 cannot be read and DURORI_NETNS=1 is not set";
  return false;
}

std::string check_local_addresses(const std::vector<Ipv4>& addresses) {
  for (const Ipv4 address : addresses) {
    // A fresh socket per address: a socket can be bound only once.
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (probe < 0) return "socket: " + errno_text();
    const sockaddr_in sa = socket_address(address, 0);
    const bool bound = ::bind(probe, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    // errno is saved because close could overwrite it before the message is built.
    const int bind_errno = errno;
    ::close(probe);
    // The first address that cannot be bound ends the check; later addresses are not tried.
    if (!bound) {
      return "address " + format_ipv4(address) + " cannot be used here (" + std::strerror(bind_errno) + ")";
    }
  }
  return {};
}

}  // namespace durori::phonesim

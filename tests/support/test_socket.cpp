#include "test_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace durori::testing {

uint32_t ipv4(const std::string& text) {
  in_addr a{};
  inet_pton(AF_INET, text.c_str(), &a);
  return a.s_addr;
}

std::string dotted(uint32_t address) {
  char buf[INET_ADDRSTRLEN];
  in_addr a{address};
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

TestSocket::TestSocket(const std::string& address, uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  int buffer = 4 * 1024 * 1024;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = ipv4(address);
  sa.sin_port = htons(port);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

TestSocket::~TestSocket() {
  if (fd_ >= 0) ::close(fd_);
}

uint16_t TestSocket::port() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  return ntohs(sa.sin_port);
}

void TestSocket::send_to(const std::string& bytes, const std::string& address, uint16_t port) const {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = ipv4(address);
  sa.sin_port = htons(port);
  ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

std::optional<ReceivedDatagram> TestSocket::receive(std::chrono::milliseconds limit) const {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
  char buf[70000];
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&sa), &len);
  if (n < 0) return std::nullopt;
  return ReceivedDatagram{std::string(buf, static_cast<size_t>(n)), sa.sin_addr.s_addr, ntohs(sa.sin_port)};
}

std::vector<ReceivedDatagram> TestSocket::drain(std::chrono::milliseconds quiet) const {
  std::vector<ReceivedDatagram> all;
  while (auto d = receive(quiet)) all.push_back(std::move(*d));
  return all;
}

}  // namespace durori::testing

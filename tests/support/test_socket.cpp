/*
 * Wraps one UDP socket for POSIX or Winsock behind the same functions: the anonymous namespace
 * hides how each platform closes, polls one descriptor and opens a socket (Winsock started first),
 * and the descriptor is held as intptr_t so one type serves both. The constructor binds with
 * address reuse, broadcast and a large receive buffer; receive waits with poll before reading, and
 * drain repeats receive until a quiet period passes.
 */
#include "test_socket.h"

#include "platform/socket_system.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace durori::testing {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
using Length = int;
void close_socket(intptr_t fd) { ::closesocket(static_cast<SOCKET>(fd)); }
int poll_one(intptr_t fd, int ms) {
  WSAPOLLFD p{static_cast<SOCKET>(fd), POLLRDNORM, 0};
  return ::WSAPoll(&p, 1, ms);
}
intptr_t open_udp() {
  start_socket_system();
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, 0);
  return s == INVALID_SOCKET ? -1 : static_cast<intptr_t>(s);
}
#else
using Socket = int;
using Length = socklen_t;
void close_socket(intptr_t fd) { ::close(static_cast<int>(fd)); }
int poll_one(intptr_t fd, int ms) {
  pollfd p{static_cast<int>(fd), POLLIN, 0};
  return ::poll(&p, 1, ms);
}
intptr_t open_udp() { return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }
#endif

Socket sock(intptr_t fd) { return static_cast<Socket>(fd); }

void set_flag(intptr_t fd, int level, int option, int value) {
  ::setsockopt(sock(fd), level, option, reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

uint32_t ipv4(const std::string& text) {
  in_addr a{};
  inet_pton(AF_INET, text.c_str(), &a);
  return a.s_addr;
}

std::string dotted(uint32_t address) {
  char buf[INET_ADDRSTRLEN];
  in_addr a{};
  a.s_addr = address;
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

TestSocket::TestSocket(const std::string& address, uint16_t port) {
  fd_ = open_udp();
  // A socket that cannot be opened or bound leaves fd_ at -1, which ok() reports and the
  // destructor skips.
  if (fd_ == -1) return;
  set_flag(fd_, SOL_SOCKET, SO_REUSEADDR, 1);
  set_flag(fd_, SOL_SOCKET, SO_BROADCAST, 1);
#ifdef SO_RCVBUFFORCE
  set_flag(fd_, SOL_SOCKET, SO_RCVBUFFORCE, 4 * 1024 * 1024);
#else
  set_flag(fd_, SOL_SOCKET, SO_RCVBUF, 4 * 1024 * 1024);
#endif
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = ipv4(address);
  sa.sin_port = htons(port);
  if (::bind(sock(fd_), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close_socket(fd_);
    fd_ = -1;
  }
}

TestSocket::~TestSocket() {
  if (fd_ != -1) close_socket(fd_);
}

uint16_t TestSocket::port() const {
  sockaddr_in sa{};
  Length len = sizeof sa;
  ::getsockname(sock(fd_), reinterpret_cast<sockaddr*>(&sa), &len);
  return ntohs(sa.sin_port);
}

void TestSocket::send_to(const std::string& bytes, const std::string& address, uint16_t port) const {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = ipv4(address);
  sa.sin_port = htons(port);
  ::sendto(sock(fd_), bytes.data(), static_cast<int>(bytes.size()), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

std::optional<ReceivedDatagram> TestSocket::receive(std::chrono::milliseconds limit) const {
  // A timeout (zero) and a poll error (negative) both give nothing.
  if (poll_one(fd_, static_cast<int>(limit.count())) <= 0) return std::nullopt;
  // 70000 bytes exceeds the largest UDP payload, so a datagram is never cut short.
  char buf[70000];
  sockaddr_in sa{};
  Length len = sizeof sa;
  auto n = ::recvfrom(sock(fd_), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&sa), &len);
  if (n < 0) return std::nullopt;
  return ReceivedDatagram{std::string(buf, static_cast<size_t>(n)), sa.sin_addr.s_addr, ntohs(sa.sin_port)};
}

std::vector<ReceivedDatagram> TestSocket::drain(std::chrono::milliseconds quiet) const {
  std::vector<ReceivedDatagram> all;
  while (auto d = receive(quiet)) all.push_back(std::move(*d));
  return all;
}

}  // namespace durori::testing

// A plain UDP socket for tests that play a phone or a hostile host: bound to
// a given address and port (with SO_REUSEADDR, so several may share a port),
// broadcast allowed, receives with a time limit. Use only inside a private
// network namespace. Built on POSIX sockets or Winsock 2.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace durori::testing {

struct ReceivedDatagram {
  std::string bytes;
  uint32_t from_address = 0;  // network order
  uint16_t from_port = 0;
};

class TestSocket {
 public:
  // Binds to address:port ("0.0.0.0" for any address, port 0 for any port).
  TestSocket(const std::string& address, uint16_t port);
  ~TestSocket();
  TestSocket(const TestSocket&) = delete;
  TestSocket& operator=(const TestSocket&) = delete;

  bool ok() const { return fd_ != -1; }
  uint16_t port() const;
  void send_to(const std::string& bytes, const std::string& address, uint16_t port) const;
  std::optional<ReceivedDatagram> receive(std::chrono::milliseconds limit) const;
  // Receives until `limit` passes with nothing new; returns all that came.
  std::vector<ReceivedDatagram> drain(std::chrono::milliseconds quiet) const;

 private:
  intptr_t fd_ = -1;  // a descriptor, or a SOCKET on Windows
};

uint32_t ipv4(const std::string& dotted);  // network order
std::string dotted(uint32_t address);

}  // namespace durori::testing

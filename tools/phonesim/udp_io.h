// The fleet's sockets: one UDP socket per discovery port, bound to every
// local address, that learns each datagram's destination address
// (IP_PKTINFO) and sends from any phone's own address. Also the checks made
// before anything is bound: that the process runs in a private network
// namespace and that every phone address is configured on this machine.
// Linux only. One owner; not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "address_plan.h"
#include "fleet.h"

namespace durori::phonesim {

class PhoneSockets {
 public:
  PhoneSockets() = default;
  PhoneSockets(const PhoneSockets&) = delete;
  PhoneSockets& operator=(const PhoneSockets&) = delete;
  ~PhoneSockets();

  // Binds 0.0.0.0:port for each port, non-blocking, with broadcast allowed
  // and receive buffers of `receive_buffer` bytes (forced past the system
  // limit when permitted). Returns the empty text or what failed.
  std::string open(const std::vector<std::uint16_t>& ports, int receive_buffer);

  std::size_t count() const { return sockets_.size(); }
  int fd(std::size_t i) const { return sockets_[i].fd; }
  std::uint16_t port(std::size_t i) const { return sockets_[i].port; }

  // Takes one waiting datagram from socket i into `buffer`; false when none
  // waits. A datagram longer than the buffer is dropped and counted.
  bool receive(std::size_t i, std::vector<char>& buffer, Incoming& datagram);
  // Sends from the socket bound to out.from_port with source address
  // out.from_address; waits briefly for room when the send queue is full.
  bool send(const Outgoing& out);

  std::uint64_t truncated() const { return truncated_; }
  std::uint64_t send_failures() const { return send_failures_; }
  const std::string& last_send_error() const { return last_send_error_; }

 private:
  struct Socket {
    int fd = -1;
    std::uint16_t port = 0;
  };
  std::vector<Socket> sockets_;
  std::uint64_t truncated_ = 0;
  std::uint64_t send_failures_ = 0;
  std::string last_send_error_;
};

// True when this process's network namespace is not the one of process 1,
// or, where that cannot be read, when the lab script said so (DURORI_NETNS=1
// or NETLAB_INSIDE=1). `why` tells what was found.
bool in_private_network_namespace(std::string& why);

// The empty text when every address can be bound here, else which cannot.
std::string check_local_addresses(const std::vector<Ipv4>& addresses);

}  // namespace durori::phonesim

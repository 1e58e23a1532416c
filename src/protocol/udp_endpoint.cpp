#include "protocol/udp_endpoint.h"

namespace durori {

int advance_command_sequence(UdpEndpoint& endpoint) {
  int current = endpoint.command_sequence.load(std::memory_order_relaxed);
  int next;
  do {
    next = current + 1;
    if (current >= 999 || next < 1) next = 1;
  } while (!endpoint.command_sequence.compare_exchange_weak(current, next, std::memory_order_relaxed));
  return next;
}

void endpoint_send(const UdpEndpoint& endpoint, const void* bytes, size_t length, Ipv4Endpoint to) {
  udp_send(endpoint.socket.load(std::memory_order_acquire), bytes, length, to);
}

}  // namespace durori

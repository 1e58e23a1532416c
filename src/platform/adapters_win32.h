// The system's IPv4 adapters as GetAdaptersAddresses lists them, for the
// Windows sources of this folder (network cards, the local address).
// Stateless; callable from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace durori {

struct AdapterInfo {
  std::string name;           // the adapter's friendly name, UTF-8
  unsigned index = 0;         // IPv4 interface index
  bool up = false;            // operational status "up"
  bool loopback = false;
  bool can_broadcast = false;  // not a tunnel, a point-to-point link or the loopback
  struct Address {
    uint32_t address = 0;  // network byte order
    int prefix_length = 0;
  };
  std::vector<Address> addresses;  // IPv4 unicast addresses, in the system's order
};

// Every IPv4 adapter, in the system's order; empty when the system cannot tell.
std::vector<AdapterInfo> list_ipv4_adapters();

}  // namespace durori

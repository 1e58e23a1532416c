// The machine's network cards as discovery sees them. A usable card is an
// interface that is up and running, can broadcast, is not the loopback and
// has an IPv4 address; it is listed once per interface index, with the first
// IPv4 address the system gives for it (every address it holds is kept too,
// so a pinned local address can be told to belong to it).
//
// list_network_cards() asks the system each time it is called and keeps no
// state; callable from any thread. Names are UTF-8 text (interface names on
// Linux, adapters' friendly names on Windows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace durori {

struct NetworkCard {
  std::string name;
  unsigned index = 0;            // the system's interface index, never 0
  uint32_t address = 0;          // first IPv4 address, network byte order
  int prefix_length = 0;         // of that address
  std::vector<uint32_t> addresses;  // every IPv4 address of the card, first first
};

// The usable cards, in the system's order.
std::vector<NetworkCard> list_network_cards();

}  // namespace durori

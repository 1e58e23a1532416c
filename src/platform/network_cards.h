// The machine's network cards as discovery sees them. A usable card is an
// interface that is up and running, can broadcast, is not the loopback and
// has an IPv4 address; it is listed once per interface index, with the first
// IPv4 address the system gives for it and every address it holds, each with
// its prefix (a card often holds a second address in the phones' factory
// subnet; discovery asks from each, and a phone is answered from the one in
// its subnet).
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
  std::vector<int> prefix_lengths{};  // of each of those addresses, in the same order
};

// The prefix length of the card's i-th address: from prefix_lengths, or for
// a card listed without them, the card's prefix for its first address and 32
// (that address alone) for the others.
inline int address_prefix(const NetworkCard& card, size_t i) {
  if (i < card.prefix_lengths.size()) return card.prefix_lengths[i];
  return i == 0 ? card.prefix_length : 32;
}

// True when `address` lies in the subnet of `own`/`prefix` (0 to 32).
inline bool in_subnet(uint32_t address, uint32_t own, int prefix) {
  if (prefix <= 0) return true;
  if (prefix > 32) prefix = 32;
  // Addresses are in network byte order: compare their leading bytes.
  const uint8_t* a = reinterpret_cast<const uint8_t*>(&address);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&own);
  int bits = prefix;
  for (int i = 0; i < 4 && bits > 0; ++i, bits -= 8) {
    const uint8_t mask = bits >= 8 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - bits));
    if ((a[i] & mask) != (b[i] & mask)) return false;
  }
  return true;
}

// The usable cards, in the system's order.
std::vector<NetworkCard> list_network_cards();

// Every network interface of the machine, usable or not, with what keeps it
// from being used: the report of `durori-cli cards --all` (an unplugged
// cable shows as a card that is down).
struct CardReport {
  NetworkCard card;        // the index may be 0 and the addresses empty
  bool up = false;         // up and running: enabled, with a link
  bool broadcast = false;  // can broadcast
  bool loopback = false;
};

// In the system's order.
std::vector<CardReport> list_every_network_card();

}  // namespace durori

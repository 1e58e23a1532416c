// The card each phone was last heard on, and the address it was heard from,
// by the MAC its announcements carry. The receive worker records both for
// every announcement; orders, tests and update orders to a phone go out on
// that card, from the card's address in the phone's subnet, so a phone on a
// foreign subnet or in a card's second subnet is reached on its own wire.
// Clear forgets every phone.
//
// Thread-safe: the receive worker writes, the GUI thread and the transmit
// worker read. Recording a phone already known allocates nothing.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace durori {

// Where a phone was last heard: the card's interface index (0: unknown) and
// the phone's address (network order; 0: unknown).
struct PhonePlace {
  unsigned card = 0;
  uint32_t address = 0;
};

class PhoneCards {
 public:
  // Notes that the phone with this MAC was heard on the card (interface
  // index; 0 when the card is not known, which forgets the phone) from
  // `address`.
  void remember(std::string_view mac, unsigned card, uint32_t address = 0);
  // The card the phone was last heard on; 0 when unknown.
  unsigned card_of(std::string_view mac) const;
  // The card and address the phone was last heard on and from.
  PhonePlace place_of(std::string_view mac) const;
  // How many phones were last heard on the card.
  int count_on(unsigned card) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, PhonePlace> places_;
};

}  // namespace durori

// The card each phone was last heard on, by the MAC its announcements carry.
// The receive worker records it for every announcement; orders, tests and
// update orders to a phone go out on that card, so a phone on a foreign
// subnet is reached on its own wire. Clear forgets every phone.
//
// Thread-safe: the receive worker writes, the GUI thread and the transmit
// worker read. Recording a phone already known allocates nothing.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace durori {

class PhoneCards {
 public:
  // Notes that the phone with this MAC was heard on the card (interface
  // index; 0 when the card is not known, which forgets the phone's card).
  void remember(std::string_view mac, unsigned card);
  // The card the phone was last heard on; 0 when unknown.
  unsigned card_of(std::string_view mac) const;
  // How many phones were last heard on the card.
  int count_on(unsigned card) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, unsigned> cards_;
};

}  // namespace durori

// The card each phone was last heard on, by the MAC its announcements carry.
// The receive worker records it for every announcement; orders, tests and
// update orders to a phone go out on that card, so a phone on a foreign
// subnet is reached on its own wire. A phone is forgotten when its row leaves
// the device table (pushed out at the cap) and by Clear, so the memory holds
// at most the table's phones; a hard cap of twice the table's rows backs
// that up. The number of phones per card is counted as phones are recorded,
// so asking it walks no phones.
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
  // Forgets the phone (its row left the device table).
  void forget(std::string_view mac);
  // The card the phone was last heard on; 0 when unknown.
  unsigned card_of(std::string_view mac) const;
  // How many phones were last heard on the card.
  int count_on(unsigned card) const;
  // How many phones are remembered.
  size_t size() const;
  void clear();

  static constexpr size_t kPhonesMax = 2048;

 private:
  void count_locked(unsigned card, int step);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, unsigned> cards_;  // guarded by mutex_
  std::unordered_map<unsigned, int> per_card_;       // guarded by mutex_
};

}  // namespace durori

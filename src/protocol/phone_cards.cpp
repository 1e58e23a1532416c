/*
 * Keeps, under one mutex, each MAC's last card and a running count of phones per card; every
 * change to the MAC map adjusts the counts through count_locked, so count_on never walks the
 * phones. Card 0 is never stored.
 */
#include "protocol/phone_cards.h"

namespace durori {

// Caller holds mutex_. An unknown card gets an entry only for a positive step, and a count falling
// to zero erases it, so per_card_ holds only cards with phones.
void PhoneCards::count_locked(unsigned card, int step) {
  auto found = per_card_.find(card);
  if (found == per_card_.end()) {
    if (step > 0) per_card_.emplace(card, step);
    return;
  }
  found->second += step;
  if (found->second <= 0) per_card_.erase(found);
}

void PhoneCards::remember(std::string_view mac, unsigned card) {
  if (mac.empty()) return;
  // forget takes mutex_ itself, so it must run before the lock below.
  if (card == 0) {
    forget(mac);
    return;
  }
  std::string key(mac);  // a MAC fits the string's own buffer: no allocation
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = cards_.find(key);
  if (found != cards_.end()) {
    if (found->second == card) return;
    // A phone moving from card 3 to card 5 gives card 3 minus one here and card 5 plus one below.
    count_locked(found->second, -1);
    found->second = card;
  } else {
    // A new phone past the cap is not recorded and no count changes.
    if (cards_.size() >= kPhonesMax) return;  // the backstop; rows leaving keep it far below
    cards_.emplace(std::move(key), card);
  }
  count_locked(card, +1);
}

void PhoneCards::forget(std::string_view mac) {
  std::string key(mac);
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = cards_.find(key);
  if (found == cards_.end()) return;
  count_locked(found->second, -1);
  cards_.erase(found);
}

unsigned PhoneCards::card_of(std::string_view mac) const {
  std::string key(mac);
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = cards_.find(key);
  return found == cards_.end() ? 0 : found->second;
}

int PhoneCards::count_on(unsigned card) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = per_card_.find(card);
  return found == per_card_.end() ? 0 : found->second;
}

size_t PhoneCards::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cards_.size();
}

void PhoneCards::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  cards_.clear();
  per_card_.clear();
}

}  // namespace durori

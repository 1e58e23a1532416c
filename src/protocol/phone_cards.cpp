#include "protocol/phone_cards.h"

namespace durori {

void PhoneCards::remember(std::string_view mac, unsigned card) {
  if (mac.empty()) return;
  std::string key(mac);  // a MAC fits the string's own buffer: no allocation
  std::lock_guard<std::mutex> lock(mutex_);
  if (card == 0) {
    cards_.erase(key);
    return;
  }
  auto found = cards_.find(key);
  if (found != cards_.end()) {
    found->second = card;
  } else {
    cards_.emplace(std::move(key), card);
  }
}

unsigned PhoneCards::card_of(std::string_view mac) const {
  std::string key(mac);
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = cards_.find(key);
  return found == cards_.end() ? 0 : found->second;
}

int PhoneCards::count_on(unsigned card) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto& [mac, index] : cards_) n += index == card ? 1 : 0;
  return n;
}

void PhoneCards::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  cards_.clear();
}

}  // namespace durori

#include "protocol/phone_cards.h"

namespace durori {

void PhoneCards::count_locked(unsigned card, int step) {
  auto found = per_card_.find(card);
  if (found == per_card_.end()) {
    if (step > 0) per_card_.emplace(card, step);
    return;
  }
  found->second += step;
  if (found->second <= 0) per_card_.erase(found);
}

void PhoneCards::remember(std::string_view mac, unsigned card, uint32_t address) {
  if (mac.empty()) return;
  if (card == 0) {
    forget(mac);
    return;
  }
  std::string key(mac);  // a MAC fits the string's own buffer: no allocation
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = places_.find(key);
  if (found != places_.end()) {
    const unsigned before = found->second.card;
    found->second = PhonePlace{card, address};
    if (before == card) return;
    count_locked(before, -1);
  } else {
    if (places_.size() >= kPhonesMax) return;  // the backstop; rows leaving keep it far below
    places_.emplace(std::move(key), PhonePlace{card, address});
  }
  count_locked(card, +1);
}

void PhoneCards::forget(std::string_view mac) {
  std::string key(mac);
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = places_.find(key);
  if (found == places_.end()) return;
  count_locked(found->second.card, -1);
  places_.erase(found);
}

unsigned PhoneCards::card_of(std::string_view mac) const { return place_of(mac).card; }

PhonePlace PhoneCards::place_of(std::string_view mac) const {
  if (mac.empty()) return {};
  std::string key(mac);
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = places_.find(key);
  return found == places_.end() ? PhonePlace{} : found->second;
}

int PhoneCards::count_on(unsigned card) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = per_card_.find(card);
  return found == per_card_.end() ? 0 : found->second;
}

size_t PhoneCards::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return places_.size();
}

void PhoneCards::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  places_.clear();
  per_card_.clear();
}

}  // namespace durori

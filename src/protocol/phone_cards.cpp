#include "protocol/phone_cards.h"

namespace durori {

void PhoneCards::remember(std::string_view mac, unsigned card, uint32_t address) {
  if (mac.empty()) return;
  std::string key(mac);  // a MAC fits the string's own buffer: no allocation
  std::lock_guard<std::mutex> lock(mutex_);
  if (card == 0) {
    places_.erase(key);
    return;
  }
  auto found = places_.find(key);
  if (found != places_.end()) {
    found->second = PhonePlace{card, address};
  } else {
    places_.emplace(std::move(key), PhonePlace{card, address});
  }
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
  int n = 0;
  for (const auto& [mac, place] : places_) n += place.card == card ? 1 : 0;
  return n;
}

void PhoneCards::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  places_.clear();
}

}  // namespace durori

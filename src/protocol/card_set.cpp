#include "protocol/card_set.h"

#include "base/ipv4.h"

#include <algorithm>
#include <cstdio>

namespace durori {
namespace {

// True when the card's i-th address is the first of its subnet on the card.
bool is_subnet_head(const NetworkCard& card, size_t i) {
  for (size_t j = 0; j < i; ++j) {
    if (in_subnet(card.addresses[i], card.addresses[j], address_prefix(card, j)) ||
        in_subnet(card.addresses[j], card.addresses[i], address_prefix(card, i))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<size_t> subnet_addresses(const NetworkCard& card) {
  std::vector<size_t> heads;
  for (size_t i = 0; i < card.addresses.size(); ++i) {
    if (is_subnet_head(card, i)) heads.push_back(i);
  }
  return heads;
}

bool CardSet::is_reachable(const NetworkCard& card) const {
  if (pinned_ == 0) return true;
  return std::find(card.addresses.begin(), card.addresses.end(), pinned_) != card.addresses.end();
}

bool CardSet::is_used(const NetworkCard& card) const {
  if (pinned_ != 0) return is_reachable(card);  // the pinned card, whatever the user left out
  if (!is_reachable(card)) return false;
  return std::find(skipped_.begin(), skipped_.end(), card.name) == skipped_.end();
}

uint32_t CardSet::source_of(const NetworkCard& card, uint32_t phone, uint32_t asked) const {
  if (pinned_ != 0) return pinned_;
  if (asked != 0 && std::find(card.addresses.begin(), card.addresses.end(), asked) != card.addresses.end()) {
    return asked;
  }
  if (phone != 0) {
    for (size_t i = 0; i < card.addresses.size(); ++i) {
      if (in_subnet(phone, card.addresses[i], address_prefix(card, i))) return card.addresses[i];
    }
  }
  return card.address;
}

void CardSet::update(std::vector<NetworkCard> cards) {
  if (cards.size() > kMaxCards) cards.resize(kMaxCards);
  std::lock_guard<std::mutex> lock(mutex_);
  cards_ = std::move(cards);
}

void CardSet::set_pinned_address(uint32_t address) {
  std::lock_guard<std::mutex> lock(mutex_);
  pinned_ = address;
}

uint32_t CardSet::pinned_address() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pinned_;
}

void CardSet::set_skipped(std::vector<std::string> names) {
  std::lock_guard<std::mutex> lock(mutex_);
  skipped_ = std::move(names);
}

std::vector<std::string> CardSet::skipped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return skipped_;
}

std::vector<CardView> CardSet::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<CardView> views;
  views.reserve(cards_.size());
  for (const NetworkCard& card : cards_) views.push_back(CardView{card, is_used(card), is_reachable(card)});
  return views;
}

size_t CardSet::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cards_.size();
}

bool CardSet::find_holder(uint32_t address, NetworkCard* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const NetworkCard& card : cards_) {
    if (std::find(card.addresses.begin(), card.addresses.end(), address) != card.addresses.end()) {
      if (out) *out = card;
      return true;
    }
  }
  return false;
}

size_t CardSet::discovery_sources(SendCard (&out)[kMaxSources]) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const NetworkCard& card : cards_) {
    if (!is_used(card)) continue;
    if (pinned_ != 0 || card.addresses.empty()) {
      if (n < kMaxSources) out[n++] = SendCard{card.index, source_of(card)};
      continue;
    }
    for (size_t i = 0; i < card.addresses.size() && n < kMaxSources; ++i) {
      if (is_subnet_head(card, i)) out[n++] = SendCard{card.index, card.addresses[i]};
    }
  }
  return n;
}

size_t CardSet::broadcast_cards(SendCard (&out)[kMaxCards], uint32_t phone) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const NetworkCard& card : cards_) {
    if (is_used(card) && n < kMaxCards) out[n++] = SendCard{card.index, source_of(card, phone)};
  }
  return n;
}

bool CardSet::is_left_out(unsigned index) const {
  if (index == 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const NetworkCard& card : cards_) {
    if (card.index == index) return !is_used(card);
  }
  return false;
}

bool CardSet::find(unsigned index, SendCard* out, uint32_t phone, uint32_t asked) const {
  if (index == 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const NetworkCard& card : cards_) {
    if (card.index == index && is_reachable(card)) {
      *out = SendCard{card.index, source_of(card, phone, asked)};
      return true;
    }
  }
  return false;
}

bool CardSet::first_failure(unsigned index, char* label, size_t label_size, uint32_t source) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Reported& done : reported_) {
    if (done.index == index && done.source == source) return false;
  }
  reported_.push_back(Reported{index, source});
  label[0] = '\0';
  for (const NetworkCard& card : cards_) {
    if (card.index == index) {
      std::snprintf(label, label_size, "%s %s", card.name.c_str(),
                    addr_to_text(source != 0 ? source : source_of(card)).c_str());
    }
  }
  return true;
}

void CardSet::new_report_round() {
  std::lock_guard<std::mutex> lock(mutex_);
  reported_.clear();
}

}  // namespace durori

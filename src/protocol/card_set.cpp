/*
 * Holds the system's network cards, the user's skipped names and the pinned address behind one
 * mutex, and answers each sender from them. Public members each take the lock once and copy
 * results into caller arrays or values; the private helpers is_reachable, is_used and source_of
 * take no lock and are only called from members that already hold it. Failure reports keep a list
 * of card indices per round, emptied by new_report_round.
 */
#include "protocol/card_set.h"

#include "base/ipv4.h"

#include <algorithm>
#include <cstdio>

namespace durori {

bool CardSet::is_reachable(const NetworkCard& card) const {
  // With no pinned address every card counts; otherwise only a card listing the pinned address
  // among its addresses.
  if (pinned_ == 0) return true;
  return std::find(card.addresses.begin(), card.addresses.end(), pinned_) != card.addresses.end();
}

bool CardSet::is_used(const NetworkCard& card) const {
  if (pinned_ != 0) return is_reachable(card);  // the pinned card, whatever the user left out
  if (!is_reachable(card)) return false;
  // A name must match a skipped name exactly: skipping "eth1" leaves "eth10" in use.
  return std::find(skipped_.begin(), skipped_.end(), card.name) == skipped_.end();
}

// A pinned address is the source for every send; otherwise each card sends from its own address.
uint32_t CardSet::source_of(const NetworkCard& card) const { return pinned_ != 0 ? pinned_ : card.address; }

void CardSet::update(std::vector<NetworkCard> cards) {
  // Extra cards are dropped before locking, keeping the first 64, so the callers' fixed arrays
  // always hold every card.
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

size_t CardSet::broadcast_cards(SendCard (&out)[kMaxCards]) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const NetworkCard& card : cards_) {
    // The bound also keeps writes inside the caller's array.
    if (is_used(card) && n < kMaxCards) out[n++] = SendCard{card.index, source_of(card)};
  }
  return n;
}

size_t CardSet::every_card(SendCard (&out)[kMaxCards]) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const NetworkCard& card : cards_) {
    if (is_reachable(card) && n < kMaxCards) out[n++] = SendCard{card.index, source_of(card)};
  }
  return n;
}

bool CardSet::is_left_out(unsigned index) const {
  if (index == 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const NetworkCard& card : cards_) {
    // The first card with this index decides.
    if (card.index == index) return !is_used(card);
  }
  return false;
}

bool CardSet::find(unsigned index, SendCard* out) const {
  if (index == 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const NetworkCard& card : cards_) {
    if (card.index == index && is_reachable(card)) {
      *out = SendCard{card.index, source_of(card)};
      return true;
    }
  }
  return false;
}

bool CardSet::first_failure(unsigned index, char* label, size_t label_size) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A card already reported this round returns false and leaves label untouched.
  if (std::find(reported_.begin(), reported_.end(), index) != reported_.end()) return false;
  reported_.push_back(index);
  // Emptied first so an index no card has yields an empty label; label_size must therefore be at
  // least 1.
  label[0] = '\0';
  for (const NetworkCard& card : cards_) {
    if (card.index == index) {
      // snprintf truncates to label_size; should several cards share the index, the last one's
      // text stays.
      std::snprintf(label, label_size, "%s %s", card.name.c_str(), addr_to_text(source_of(card)).c_str());
    }
  }
  return true;
}

void CardSet::new_report_round() {
  std::lock_guard<std::mutex> lock(mutex_);
  reported_.clear();
}

}  // namespace durori

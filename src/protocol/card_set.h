// The network cards the tool sends on, shared by every thread that sends:
// the GUI thread (discovery, single-device orders), the transmit worker
// (batch orders) and the receive worker (stops and chunk replies).
//
// The engine refreshes the cards from the system at each scan; the user's
// choice (cards left out of discovery and broadcast orders) and a pinned
// local address ([Local] IP) decide which of them broadcasts use. Senders
// copy what they need into fixed arrays under the set's lock, so a send
// allocates nothing and never holds the lock while the datagram leaves.
// Every member is thread-safe.
#pragma once

#include "platform/network_cards.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace durori {

// A card as a sender needs it.
struct SendCard {
  unsigned index = 0;     // interface index
  uint32_t source = 0;    // sender address to use, network order
};

// A card as the Setting tab shows it.
struct CardView {
  NetworkCard card;
  bool used = false;        // discovery and broadcast orders go out on it
  bool selectable = true;   // false for the cards a pinned address leaves out
};

class CardSet {
 public:
  static constexpr size_t kMaxCards = 64;

  // Replaces the cards with what the system lists now (at most kMaxCards).
  void update(std::vector<NetworkCard> cards);
  // The address [Local] IP pins (network order), 0 when none is pinned.
  void set_pinned_address(uint32_t address);
  uint32_t pinned_address() const;
  // The names of the cards the user left out.
  void set_skipped(std::vector<std::string> names);
  std::vector<std::string> skipped() const;

  std::vector<CardView> snapshot() const;
  size_t size() const;
  // The card that holds `address` among every usable card; false when none.
  bool find_holder(uint32_t address, NetworkCard* out) const;

  // The cards broadcasts go out on: the pinned card when an address is
  // pinned (with that address as source, even when the user left that card
  // out), otherwise every usable card the
  // user did not leave out. Returns how many were written.
  size_t broadcast_cards(SendCard (&out)[kMaxCards]) const;
  // Every usable card (the pinned card only, when an address is pinned),
  // whether left out or not.
  size_t every_card(SendCard (&out)[kMaxCards]) const;
  // True when this interface index names a known card that broadcasts do
  // not use (left out by the user, or not the pinned card); false for 0 and
  // for an index no card has (the loopback among them).
  bool is_left_out(unsigned index) const;
  // The usable card with this interface index (the pinned card only, when an
  // address is pinned); false for 0, the loopback or an unknown index.
  bool find(unsigned index, SendCard* out) const;

  // Failure reports: true the first time a failure on this card (0: the
  // routing table's choice) is reported since the last new_report_round();
  // the caller then logs it. `label` gets "name address" of the card.
  bool first_failure(unsigned index, char* label, size_t label_size);
  void new_report_round();

 private:
  bool is_used(const NetworkCard& card) const;
  bool is_reachable(const NetworkCard& card) const;
  uint32_t source_of(const NetworkCard& card) const;

  mutable std::mutex mutex_;
  std::vector<NetworkCard> cards_;
  std::vector<std::string> skipped_;
  uint32_t pinned_ = 0;
  std::vector<unsigned> reported_;  // cards whose failure was logged this round
};

}  // namespace durori

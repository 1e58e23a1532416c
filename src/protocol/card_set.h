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

// A card as a sender needs it: where a datagram leaves and from which of
// the card's addresses.
struct SendCard {
  unsigned index = 0;     // interface index
  uint32_t source = 0;    // sender address to use, network order
};

// The positions in card.addresses of the addresses a card asks from: the
// first of each of its subnets (an address in the subnet of an earlier one
// reaches no phone the earlier one does not).
std::vector<size_t> subnet_addresses(const NetworkCard& card);

// A card as the Setting tab shows it.
struct CardView {
  NetworkCard card;
  bool used = false;        // discovery and broadcast orders go out on it
  bool selectable = true;   // false for the cards a pinned address leaves out
};

// Which of its addresses a card sends from: a pinned [Local] IP always;
// otherwise the address a phone's datagram was sent to when it is one of the
// card's (`asked`), else the card's address in the phone's subnet (`phone`),
// else the card's first address. 0 stands for "not known" in both.
class CardSet {
 public:
  static constexpr size_t kMaxCards = 64;
  // Card and address pairs a discovery request leaves from, at most.
  static constexpr size_t kMaxSources = 256;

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

  // Where a discovery request leaves: once from every address of every card
  // broadcasts use (addresses of one card in one subnet once, from the first
  // of them), so phones in each of a card's subnets can answer; from the
  // pinned address alone when one is pinned. Returns how many were written.
  size_t discovery_sources(SendCard (&out)[kMaxSources]) const;
  // The cards broadcasts go out on, once each: the pinned card when an
  // address is pinned (with that address as source, even when the user left
  // that card out), otherwise every usable
  // card the user did not leave out; each sends from its address in the
  // subnet of `phone` (the phone an order names) when it has one. Returns
  // how many were written.
  size_t broadcast_cards(SendCard (&out)[kMaxCards], uint32_t phone = 0) const;
  // True when this interface index names a known card that broadcasts do
  // not use (left out by the user, or not the pinned card); false for 0 and
  // for an index no card has (the loopback among them).
  bool is_left_out(unsigned index) const;
  // The usable card with this interface index (the pinned card only, when an
  // address is pinned), with its source for a phone at `phone` whose datagram
  // was sent to `asked` (see above); false for 0, the loopback or an unknown
  // index.
  bool find(unsigned index, SendCard* out, uint32_t phone = 0, uint32_t asked = 0) const;

  // Failure reports: true the first time a failure on this card (0: the
  // routing table's choice) and source (0: the card's first address) is
  // reported since the last new_report_round(); the caller then logs it.
  // `label` gets "name address" of the card and source.
  bool first_failure(unsigned index, char* label, size_t label_size, uint32_t source = 0);
  void new_report_round();

 private:
  bool is_used(const NetworkCard& card) const;
  bool is_reachable(const NetworkCard& card) const;
  uint32_t source_of(const NetworkCard& card, uint32_t phone = 0, uint32_t asked = 0) const;

  mutable std::mutex mutex_;
  std::vector<NetworkCard> cards_;
  std::vector<std::string> skipped_;
  uint32_t pinned_ = 0;
  struct Reported {
    unsigned index;
    uint32_t source;
  };
  std::vector<Reported> reported_;  // card and source pairs whose failure was logged this round
};

}  // namespace durori

/*
 * Builds the card lists from list_ipv4_adapters, one record per adapter. list_network_cards keeps
 * only adapters that are up, can broadcast, have a nonzero index and at least one address.
 * list_every_network_card reports every adapter with its up, broadcast and loopback state. Either
 * way the first address fills address and prefix_length, and every address also goes into the
 * parallel lists.
 */
#include "platform/network_cards.h"

#include "platform/adapters_win32.h"

namespace durori {

std::vector<NetworkCard> list_network_cards() {
  std::vector<NetworkCard> cards;
  for (const AdapterInfo& adapter : list_ipv4_adapters()) {
    // Without an address, front() below would have nothing to read, so such adapters are skipped.
    if (!adapter.up || !adapter.can_broadcast || adapter.index == 0 || adapter.addresses.empty()) continue;
    NetworkCard card;
    card.name = adapter.name;
    card.index = adapter.index;
    card.address = adapter.addresses.front().address;
    card.prefix_length = adapter.addresses.front().prefix_length;
    for (const AdapterInfo::Address& address : adapter.addresses) {
      card.addresses.push_back(address.address);
      card.prefix_lengths.push_back(address.prefix_length);
    }
    cards.push_back(std::move(card));
  }
  return cards;
}

std::vector<CardReport> list_every_network_card() {
  std::vector<CardReport> reports;
  for (const AdapterInfo& adapter : list_ipv4_adapters()) {
    CardReport report;
    report.card.name = adapter.name;
    report.card.index = adapter.index;
    report.up = adapter.up;
    report.broadcast = adapter.can_broadcast;
    report.loopback = adapter.loopback;
    for (const AdapterInfo::Address& address : adapter.addresses) {
      // Only the first address fills the single address and prefix fields.
      if (report.card.addresses.empty()) {
        report.card.address = address.address;
        report.card.prefix_length = address.prefix_length;
      }
      report.card.addresses.push_back(address.address);
      report.card.prefix_lengths.push_back(address.prefix_length);
    }
    reports.push_back(std::move(report));
  }
  return reports;
}

}  // namespace durori

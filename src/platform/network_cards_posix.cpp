/*
 * Groups the system's address entries (getifaddrs yields one per address and family) into one
 * record per network card. list_network_cards keeps only IPv4 cards that are up, running, able to
 * broadcast and not the loopback, matched by interface index. list_every_network_card keeps every
 * named card, matched by name, whether or not it has an IPv4 address. In both, the first IPv4
 * address seen fills address and prefix_length, and every IPv4 address is also appended to the
 * parallel addresses and prefix_lengths lists. A getifaddrs failure gives an empty list.
 */
#include "platform/network_cards.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <bit>

namespace durori {

std::vector<NetworkCard> list_network_cards() {
  std::vector<NetworkCard> cards;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return cards;
  // All three flags must be set: a card that is up but not running is skipped.
  constexpr unsigned kWanted = IFF_UP | IFF_RUNNING | IFF_BROADCAST;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_name) continue;
    if ((i->ifa_flags & kWanted) != kWanted || (i->ifa_flags & IFF_LOOPBACK)) continue;
    // An address with a label ("eth0:1") belongs to the card before the colon.
    std::string name = i->ifa_name;
    // The label is cut off so that "eth0:1" and "eth0" land on one card.
    if (size_t colon = name.find(':'); colon != std::string::npos) name.resize(colon);
    // Index 0 means the name is not a known interface, so the entry is dropped.
    const unsigned index = ::if_nametoindex(name.c_str());
    if (index == 0) continue;
    const uint32_t address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
    int prefix = 32;
    if (i->ifa_netmask) prefix = std::popcount(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
    NetworkCard* card = nullptr;
    for (NetworkCard& known : cards) {
      if (known.index == index) card = &known;
    }
    if (card == nullptr) {
      NetworkCard fresh;
      fresh.name = name;
      fresh.index = index;
      fresh.address = address;
      fresh.prefix_length = prefix;
      cards.push_back(std::move(fresh));
      // The pointer into cards is only valid until the next push_back, so it is looked up anew for
      // each entry.
      card = &cards.back();
    }
    card->addresses.push_back(address);
    card->prefix_lengths.push_back(prefix);
  }
  ::freeifaddrs(list);
  return cards;
}

std::vector<CardReport> list_every_network_card() {
  std::vector<CardReport> reports;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return reports;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (!i->ifa_name) continue;
    std::string name = i->ifa_name;
    if (size_t colon = name.find(':'); colon != std::string::npos) name.resize(colon);
    CardReport* report = nullptr;
    for (CardReport& known : reports) {
      if (known.card.name == name) report = &known;
    }
    if (report == nullptr) {
      CardReport fresh;
      fresh.card.name = name;
      fresh.card.index = ::if_nametoindex(name.c_str());
      reports.push_back(std::move(fresh));
      report = &reports.back();
    }
    const unsigned flags = i->ifa_flags;
    // Flags are ORed over all of a card's entries, including those of other address families.
    report->up = report->up || ((flags & IFF_UP) && (flags & IFF_RUNNING));
    report->broadcast = report->broadcast || (flags & IFF_BROADCAST);
    report->loopback = report->loopback || (flags & IFF_LOOPBACK);
    // A card without IPv4 addresses stays in the report with empty lists.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    const uint32_t address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
    int prefix = 32;
    if (i->ifa_netmask) prefix = std::popcount(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
    if (report->card.addresses.empty()) {
      report->card.address = address;
      report->card.prefix_length = prefix;
    }
    report->card.addresses.push_back(address);
    report->card.prefix_lengths.push_back(prefix);
  }
  ::freeifaddrs(list);
  return reports;
}

}  // namespace durori

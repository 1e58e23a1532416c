/*
 * Converts between dotted-decimal IPv4 text and host-order integers, maps addresses to and from
 * alias slots of 250 per third-byte block, and parses, formats and counts up 48-bit MACs as twelve
 * hex digits. phone_address builds on alias_slot: it takes the first address's slot, adds the
 * phone index, and rebuilds the low two bytes while keeping the first two.
 */
#include "address_plan.h"

#include <charconv>
#include <cstdio>

namespace durori::phonesim {

std::optional<Ipv4> parse_ipv4(std::string_view text) {
  Ipv4 address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    // Requiring a digit here rejects a sign, a space or an empty part before from_chars sees it.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    const auto used = static_cast<size_t>(end - text.data());
    if (ec != std::errc{} || value > 255 || used > 3) return std::nullopt;
    address = (address << 8) | value;
    text.remove_prefix(used);
  }
  if (!text.empty()) return std::nullopt;
  return address;
}

std::string format_ipv4(Ipv4 address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                (address >> 8) & 0xFF, address & 0xFF);
  return text;
}

std::string format_endpoint(Ipv4 address, std::uint16_t port) {
  return format_ipv4(address) + ":" + std::to_string(port);
}

std::optional<int> alias_slot(Ipv4 address) {
  const int third = static_cast<int>((address >> 8) & 0xFF);
  const int fourth = static_cast<int>(address & 0xFF);
  if (third < 1 || fourth < 1 || fourth > kSlotsPerBlock) return std::nullopt;
  return (third - 1) * kSlotsPerBlock + (fourth - 1);
}

std::optional<Ipv4> phone_address(Ipv4 first, int index) {
  const auto first_slot = alias_slot(first);
  if (!first_slot || index < 0) return std::nullopt;
  const int slot = *first_slot + index;
  const int third = slot / kSlotsPerBlock + 1;
  if (third > 255) return std::nullopt;
  const int fourth = slot % kSlotsPerBlock + 1;
  return (first & 0xFFFF0000u) | (static_cast<Ipv4>(third) << 8) | static_cast<Ipv4>(fourth);
}

std::optional<std::uint64_t> parse_mac(std::string_view text) {
  if (text.size() != 12) return std::nullopt;
  std::uint64_t mac = 0;
  for (const char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    mac = (mac << 4) | static_cast<std::uint64_t>(digit);
  }
  return mac;
}

std::string format_mac(std::uint64_t mac) {
  char text[13];
  std::snprintf(text, sizeof text, "%012llX", static_cast<unsigned long long>(mac & kMacMask));
  return text;
}

std::string phone_mac(std::uint64_t base, int index) {
  // A negative index wraps the unsigned sum, and format_mac's mask keeps the low 48 bits, so base
  // FFFFFFFFFFFF plus 1 prints 000000000000.
  return format_mac(base + static_cast<std::uint64_t>(index));
}

}  // namespace durori::phonesim

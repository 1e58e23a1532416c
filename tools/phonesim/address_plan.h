// Address and MAC numbering of the simulated phones.
//
// The private network lab gives the phones the addresses 10.231.1.1,
// 10.231.1.2, ... : alias slot s (counted from 0) is x.y.(s/250+1).(s%250+1).
// A fleet starts at any slot and takes the following ones, so phone i of a
// fleet whose first address is in slot s0 gets slot s0 + i. MACs are twelve
// upper-case hexadecimal digits counted up from a base. Pure functions, no
// state: safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace durori::phonesim {

// IPv4 addresses are held in host byte order.
using Ipv4 = std::uint32_t;

// An address and a UDP port, both in host byte order.
struct Endpoint {
  Ipv4 address = 0;
  std::uint16_t port = 0;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

inline constexpr int kSlotsPerBlock = 250;
inline constexpr std::uint64_t kMacMask = 0xFFFFFFFFFFFFull;

// Dotted decimal "a.b.c.d", each part 0 to 255, nothing else around it.
std::optional<Ipv4> parse_ipv4(std::string_view text);
std::string format_ipv4(Ipv4 address);
// "a.b.c.d:port".
std::string format_endpoint(Ipv4 address, std::uint16_t port);

// The alias slot of an address, or nothing when its last byte is outside 1 to
// 250 or its third byte is 0.
std::optional<int> alias_slot(Ipv4 address);
// The address of phone `index` of a fleet whose first address is `first`;
// nothing when `first` has no slot or the slot runs past x.y.255.250.
std::optional<Ipv4> phone_address(Ipv4 first, int index);

// Exactly twelve hexadecimal digits (either case).
std::optional<std::uint64_t> parse_mac(std::string_view text);
// Twelve upper-case hexadecimal digits of the low 48 bits.
std::string format_mac(std::uint64_t mac);
// base + index, wrapping within 48 bits.
std::string phone_mac(std::uint64_t base, int index);

}  // namespace durori::phonesim

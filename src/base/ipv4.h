// IPv4 address text: the Winsock inet_addr reading of dotted text and the
// "%d.%d.%d.%d" writing of addresses. Addresses are 32-bit words holding the
// four bytes in network order (first byte of the text first in memory), as
// the socket calls take them. Pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace durori {

constexpr uint32_t kInaddrNone = 0xFFFFFFFF;

// The address of a dotted text as Winsock's inet_addr reads it, in network
// byte order, or kInaddrNone. Parts may be decimal, octal (leading 0) or hex
// (0x); "a.b.c.d", "a.b.c" (c 16 bits), "a.b" (b 24 bits) and "a" (32 bits)
// are taken; the text may end with a blank followed by anything. A null or
// empty text gives kInaddrNone; note that "255.255.255.255" gives the same
// bits.
uint32_t inet_addr_win(const char* text);

// Writes "%d.%d.%d.%d:%d" (the address bytes in network order, then the port)
// into buf, cut to cap-1 characters and zero-terminated. Returns the number
// of characters stored. 22 bytes hold every address with a port of 0..65535.
int format_addr_text(char* buf, size_t cap, uint32_t addr_network_order, int port);

// "%d.%d.%d.%d" of an address in network byte order, as inet_ntoa writes it.
std::string addr_to_text(uint32_t addr_network_order);

}  // namespace durori

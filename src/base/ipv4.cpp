/*
 * Reads dotted IPv4 text the way Winsock's inet_addr does, and writes addresses back as dotted
 * text. inet_addr_win collects up to four numeric parts, checks each against the width its
 * position allows, packs them into a host-order word and turns that word into network order. The
 * formatters copy the word's memory bytes in order, so the first byte printed is the first byte in
 * memory.
 */
#include "base/ipv4.h"

#include <cstdio>
#include <cstring>

namespace durori {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The four bytes of an address in network order, first byte of the text first.
void address_bytes(uint32_t addr_network_order, unsigned char (&bytes)[4]) {
  // Copying memory rather than shifting gives the bytes in stored order on any machine byte order.
  std::memcpy(bytes, &addr_network_order, 4);
}

uint32_t to_network_order(uint32_t host) {
  unsigned char bytes[4] = {static_cast<unsigned char>(host >> 24),
                            static_cast<unsigned char>(host >> 16),
                            static_cast<unsigned char>(host >> 8),
                            static_cast<unsigned char>(host)};
  uint32_t network;
  std::memcpy(&network, bytes, 4);
  return network;
}

}  // namespace

uint32_t inet_addr_win(const char* text) {
  if (!text || !*text) return kInaddrNone;
  uint32_t parts[4];
  int count = 0;
  const char* p = text;
  for (;;) {
    // One part: 0x hex, leading 0 octal, else decimal; 32-bit wrap-around.
    uint32_t value = 0;
    uint32_t base = 10;
    // A bare "0" takes the octal branch with no digits after it and reads as 0; "0x" with no
    // digits after it also reads as 0.
    if (*p == '0') {
      ++p;
      if (*p == 'x' || *p == 'X') {
        base = 16;
        ++p;
      } else {
        base = 8;
      }
    }
    for (;; ++p) {
      if (is_digit(*p)) {
        uint32_t digit = static_cast<uint32_t>(*p - '0');
        // A digit at or above the base rejects the whole text, so "08" fails as octal.
        if (digit >= base) return kInaddrNone;
        value = value * base + digit;
      } else if (base == 16 && hex_digit(*p) >= 0) {
        value = (value << 4) + static_cast<uint32_t>(hex_digit(*p));
      } else {
        break;
      }
    }
    if (*p != '.') {
      parts[count++] = value;
      break;
    }
    if (count == 3) return kInaddrNone;  // a fifth part
    parts[count++] = value;
    ++p;
  }
  // Only a blank may follow the address (and anything after the blank).
  if (*p && !is_space(*p)) return kInaddrNone;

  uint32_t host = 0;
  switch (count) {
    case 1:
      host = parts[0];
      break;
    case 2:
      // In "a.b" the last part fills the low 24 bits: "10.65536" gives 10.1.0.0.
      if (parts[0] > 0xFF || parts[1] > 0xFFFFFF) return kInaddrNone;
      host = parts[0] << 24 | parts[1];
      break;
    case 3:
      if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFFFF) return kInaddrNone;
      host = parts[0] << 24 | parts[1] << 16 | parts[2];
      break;
    default:
      if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFF || parts[3] > 0xFF) {
        return kInaddrNone;
      }
      host = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
      break;
  }
  return to_network_order(host);
}

int format_addr_text(char* buf, size_t cap, uint32_t addr_network_order, int port) {
  if (!buf || cap == 0) return 0;
  unsigned char b[4];
  address_bytes(addr_network_order, b);
  int n = std::snprintf(buf, cap, "%d.%d.%d.%d:%d", b[0], b[1], b[2], b[3], port);
  if (n < 0) {
    buf[0] = '\0';
    return 0;
  }
  // snprintf returns the length it would have written, so a cut text reports cap-1, which is the
  // number of characters actually stored.
  return static_cast<size_t>(n) < cap ? n : static_cast<int>(cap - 1);
}

std::string addr_to_text(uint32_t addr_network_order) {
  unsigned char b[4];
  address_bytes(addr_network_order, b);
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return text;
}

}  // namespace durori

/*
 * Computes the 64-bit FNV-1a hash byte by byte and renders it as sixteen zero-padded lower-case
 * hex digits.
 */
#include "digest.h"

#include <cstdio>

namespace durori::phonesim {

std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    // Bytes are XORed in as unsigned so chars above 0x7F do not sign-extend.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string fnv1a64_hex(std::string_view bytes) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(fnv1a64(bytes)));
  return text;
}

}  // namespace durori::phonesim

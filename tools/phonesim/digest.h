// FNV-1a 64-bit digest of a downloaded file, written as 16 lower-case
// hexadecimal digits; any test can recompute it in a few lines. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace durori::phonesim {

std::uint64_t fnv1a64(std::string_view bytes);
std::string fnv1a64_hex(std::string_view bytes);

}  // namespace durori::phonesim

/*
 * Reads DURORI_DEBUG once, on the first call, and caches whether it is non-empty.
 */
#include "platform/debug_output.h"

#include <cstdlib>

namespace durori {

bool debug_output_to_standard_error() {
  static const bool enabled = [] {
    const char* env = std::getenv("DURORI_DEBUG");
    return env != nullptr && env[0] != '\0';
  }();
  return enabled;
}

}  // namespace durori

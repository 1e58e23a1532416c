/*
 * Without DURORI_DEBUG nothing takes debug text here, so both functions follow that one switch.
 */
#include "platform/debug_output.h"

#include <cstdio>

namespace durori {

bool debug_output_enabled() { return debug_output_to_standard_error(); }

void debug_output_write(const char* text, size_t length) {
  if (debug_output_to_standard_error()) std::fwrite(text, 1, length, stderr);
}

}  // namespace durori

#include "platform/debug_output.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace durori {
namespace {

bool to_standard_error() {
  static const bool enabled = [] {
    const char* env = std::getenv("DURORI_DEBUG");
    return env != nullptr && env[0] != '\0';
  }();
  return enabled;
}

}  // namespace

bool debug_output_enabled() { return true; }

void debug_output_write(const char* text, size_t length) {
  ::OutputDebugStringA(text);
  if (to_standard_error()) std::fwrite(text, 1, length, stderr);
}

}  // namespace durori

/*
 * Always sends text to the debugger output, which reads up to the NUL; standard error gets exactly
 * length bytes when DURORI_DEBUG is set.
 */
#include "platform/debug_output.h"

#include <windows.h>

#include <cstdio>

namespace durori {

bool debug_output_enabled() { return true; }

void debug_output_write(const char* text, size_t length) {
  ::OutputDebugStringA(text);
  if (debug_output_to_standard_error()) std::fwrite(text, 1, length, stderr);
}

}  // namespace durori

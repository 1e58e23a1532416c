// Where debug traces leave the program: the system's debugger output on
// Windows (OutputDebugStringA, which a debugger or a debug viewer shows), and
// standard error on every system when the environment variable DURORI_DEBUG
// is set to a non-empty value. Stateless apart from reading DURORI_DEBUG
// once; callable from any thread (the caller keeps lines whole by writing
// one at a time).
#pragma once

#include <cstddef>

namespace durori {

// Whether anything takes debug text at all, so a caller can skip formatting
// it: true on Windows (the debugger output is always there), and where
// DURORI_DEBUG is set.
bool debug_output_enabled();

// True when DURORI_DEBUG is set (not empty): the debug text then also goes
// to standard error. Read once.
bool debug_output_to_standard_error();

// Hands one text (`length` bytes, NUL-terminated at text[length]) to the
// system's debug outputs.
void debug_output_write(const char* text, size_t length);

}  // namespace durori

// The Win32 formatter: text formatting with the conventions of wvsprintfA,
// which the event log uses for its messages (debug traces use printf).
//
// Conversions: %s %c %d %i %u %x %X %p, '%%' for a percent sign. A format is
//   [-][#][0][width][.precision][size]type
// with the flags only in that order; '+', ' ' and '*' are not flags: the
// character is printed as it stands and takes no argument. The C type each
// conversion takes here:
//   %d %i: int; %u %x %X: unsigned; %c: int (one byte); %s: const char*
//   %ld %lu %lx: long, used as 32 bits like the Win32 LONG
//   %hd %hu %hx: int, not narrowed; %hc: int; %hs %hS: const char*
//   %I64d %I64u %I64x: long long; %Id %Iu %Ix: intptr_t; %I32d: int
//   %lc %C: wchar_t; %ls %ws %S: const wchar_t* (%wc and %wS stay narrow)
//   %p: void*, as %X with two hex digits per pointer byte and zero padding
//       (16 digits on a 64-bit build)
// Quirks kept from the Win32 formatter: precision counts the minus sign of
// a number ("%.3d" of -7 is "-07"); "%#x" of 0 is "0x0" and the "0x" is not
// counted into the width ('#' changes nothing on other types); "%.0s" prints the whole string; a NULL %s prints
// "(null)"; an unknown type letter (for example %f) is printed as a plain
// character and takes no argument, after the padding of its width; a lone '%'
// at the end of the format is dropped. Width and precision are cut to the room
// left in the buffer, so a padded number near the end of the buffer keeps its
// digits and loses padding. Wide characters become one byte each: code points
// up to 0xFF as that byte, others as '?'.
//
// The functions keep no state and may be called from any thread.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace durori {

// Formats into buf, writing at most cap-1 characters and always a
// terminating zero (cap >= 1; cap 0 writes nothing). Returns the number of
// characters stored, the zero excluded. Never writes past buf[cap-1].
int win_vformat(char* buf, size_t cap, const char* fmt, va_list args);
int win_format(char* buf, size_t cap, const char* fmt, ...);

// wvsprintfA itself: formats into a 1024-byte buffer and returns what
// wvsprintfA returns: the length of the text, or 1024 when the text fills the
// buffer (1023 characters, whether or not anything was cut).
inline constexpr size_t kWvsprintfBufferSize = 1024;
int win_wvsprintf(char (&buf)[kWvsprintfBufferSize], const char* fmt, va_list args);

}  // namespace durori

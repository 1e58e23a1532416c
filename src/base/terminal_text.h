// Text from the network made safe for the places people and scripts read
// it. One escaper for everything the programs write to a terminal (table
// cells, progress lines, log and error lines, debug traces): C0 control
// bytes, DEL, C1 controls (as raw bytes and in their UTF-8 form),
// bidirectional formatting characters and bytes that are not UTF-8 come out
// as visible escapes ("\x1b", "\u202e"), and a backslash is doubled so that
// no escape can be forged. Everything else, other languages' letters
// included, stays as it is. Beside it the JSON string writer: exact text
// (bytes that are not UTF-8 read as Latin-1, as in every export), with the
// same controls written as \u escapes that parse back to the same text.
//
// Pure functions without state; callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace durori {

// The text with every control escaped, line breaks included: for a cell or
// a field that must stay on its line.
std::string terminal_safe(std::string_view text);
void append_terminal_safe(std::string& out, std::string_view text);

// One line for a terminal: the text without its own line end ("\n" or
// "\r\n", when it has one) made safe, then exactly one "\n". A line break
// inside the text is escaped, so one entry never prints as two lines.
std::string terminal_safe_line(std::string_view text);

// True for the characters the escaper rewrites (code points, not bytes):
// C0 controls, DEL, C1 controls and the bidirectional formatting characters
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069).
bool is_unsafe_code_point(unsigned code);

// The JSON string literal of the text, quotes included.
std::string json_string(std::string_view text);
void append_json_string(std::string& out, std::string_view text);

// The length of the valid UTF-8 sequence at text[at] and its code point
// (1 for an ASCII byte); 0 when the bytes there are not UTF-8 (a stray
// continuation byte, an overlong form, a surrogate, a cut sequence).
size_t utf8_sequence_at(std::string_view text, size_t at, unsigned* code);

}  // namespace durori

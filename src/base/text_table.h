// Tables of texts written out for other programs: CSV as RFC 4180 has it
// (a field is quoted when it holds a comma, a double quote, CR or LF, and a
// quote inside is doubled; every record ends with CR LF), tab-separated
// text for the clipboard (one line per row; tabs and line breaks inside a
// field become blanks), and the UTF-8 form of the bytes a cell holds.
// Pure functions; callable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace durori {

using TextRows = std::vector<std::vector<std::string>>;

std::string csv_field(std::string_view text);
std::string csv_text(const TextRows& rows);
std::string tab_separated_text(const TextRows& rows);

// The bytes as UTF-8: kept as they are when they are valid UTF-8, otherwise
// read as Latin-1 (so every byte a phone sent stays some character).
std::string utf8_text(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace durori

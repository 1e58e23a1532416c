// Tables of texts written out for other programs: CSV as RFC 4180 has it
// (a field is quoted when it holds a comma, a double quote, CR or LF, and a
// quote inside is doubled; every record ends with CR LF), tab-separated
// text for the clipboard (one line per row; tabs and line breaks inside a
// field become blanks), and the UTF-8 form of the bytes a cell holds.
// This is the one cell writer of every export (the window's CSV file and
// tab-separated copy, durori-cli's --format csv): each cell is written as
// UTF-8 (bytes that are not UTF-8 read as Latin-1), its control and
// bidirectional characters escaped as the terminal escaper does
// (base/terminal_text.h: "\x1b", "\u202e", a backslash doubled), so no
// control character reaches a file or a terminal that shows it; and it is
// made spreadsheet safe: a cell that begins with '=', '+', '-', '@', TAB or
// CR and is not a plain number gets a leading "'", so a spreadsheet shows
// it as text instead of running it as a formula.
// Pure functions; callable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace durori {

using TextRows = std::vector<std::vector<std::string>>;

// The cell's text as a spreadsheet takes it: UTF-8, escaped, neutralised.
std::string spreadsheet_cell(std::string_view text);
// True for "12", "-3", "+4.5", "1e3": a cell a spreadsheet reads as a number.
bool is_plain_number(std::string_view text);

// One CSV field: spreadsheet_cell(), quoted where RFC 4180 needs it.
std::string csv_field(std::string_view text);
std::string csv_text(const TextRows& rows);
std::string tab_separated_text(const TextRows& rows);

// The bytes as UTF-8: kept as they are when they are valid UTF-8, otherwise
// read as Latin-1 (so every byte a phone sent stays some character).
std::string utf8_text(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace durori

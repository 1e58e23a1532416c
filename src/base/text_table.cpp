/*
 * Prepares cells for files and the clipboard. spreadsheet_cell turns any bytes into UTF-8, escapes
 * them and neutralises formula starts. csv_field and tab_separated_text then apply their own
 * quoting or separator rules to that result.
 */
#include "base/text_table.h"

#include "base/terminal_text.h"

namespace durori {

bool is_plain_number(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  // Whole and fractional digits count together, so ".5" and "5." pass while "+", "." and "-." do
  // not; an exponent also needs a digit.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == text.size();
}

std::string spreadsheet_cell(std::string_view text) {
  std::string cell = terminal_safe(utf8_text(text));
  if (!cell.empty()) {
    const char first = cell[0];
    const bool formula_start = first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' ||
                               first == '\r';
    // Escaping comes first, so the check sees the escaped text: "-12.5" stays as it is, while
    // "=1+2" and "-cmd" become "'=1+2" and "'-cmd".
    if (formula_start && !is_plain_number(cell)) cell.insert(cell.begin(), '\'');
  }
  return cell;
}

std::string csv_field(std::string_view raw) {
  const std::string text = spreadsheet_cell(raw);
  // A field without a comma, quote, CR or LF goes out bare; otherwise it is wrapped and each quote
  // doubled, so a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string field = "\"";
  for (const char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

std::string csv_text(const TextRows& rows) {
  std::string text;
  for (const std::vector<std::string>& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) text += ',';
      text += csv_field(row[i]);
    }
    text += "\r\n";
  }
  return text;
}

std::string tab_separated_text(const TextRows& rows) {
  std::string text;
  for (const std::vector<std::string>& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) text += '\t';
      for (const char c : spreadsheet_cell(row[i])) text += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
    }
    text += '\n';
  }
  return text;
}

bool is_valid_utf8(std::string_view bytes) {
  unsigned code = 0;
  for (size_t i = 0; i < bytes.size();) {
    const size_t length = utf8_sequence_at(bytes, i, &code);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string utf8_text(std::string_view bytes) {
  // The choice covers the whole text: one invalid byte anywhere makes every byte read as Latin-1,
  // valid multibyte sequences included.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c < 0x80) {
      text += byte;
    } else {
      // A byte from 0x80 up becomes two bytes (0xE9 gives C3 A9), which is why twice the input
      // size is reserved.
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

}  // namespace durori

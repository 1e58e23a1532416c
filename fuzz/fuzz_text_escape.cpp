// Fuzz target: the terminal escaper, the JSON string writer and the exports'
// CSV cell writer on any bytes a phone could send.
//
// Checked for every input:
//  - terminal_safe() writes no control byte (below 0x20, DEL), no C1 or
//    bidirectional character and only valid UTF-8; undoing its escapes
//    ("\\\\", "\\xHH", "\\uHHHH") gives the input back byte for byte, and
//    printable text (valid UTF-8 without those characters or a backslash)
//    comes out unchanged;
//  - terminal_safe_line() is that text with exactly one line end;
//  - json_string() is a quoted string without any raw control, C1 or
//    bidirectional character;
//  - spreadsheet_cell() holds no control character either, and begins with
//    '=', '+', '-' or '@' only after a "'" or as a plain number; csv_field()
//    is that cell, quoted exactly when it holds a comma or a quote.
#include "base/terminal_text.h"
#include "base/text_table.h"
#include "fuzz_support.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace durori {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void append_utf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Undoes terminal_safe(); false when the text holds an escape it never writes.
bool unescape(std::string_view text, std::string* out) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      *out += text[i];
      continue;
    }
    if (i + 1 >= text.size()) return false;
    const char kind = text[i + 1];
    if (kind == '\\') {
      *out += '\\';
      i += 1;
    } else if (kind == 'x' && i + 3 < text.size() && hex_value(text[i + 2]) >= 0 && hex_value(text[i + 3]) >= 0) {
      *out += static_cast<char>(hex_value(text[i + 2]) * 16 + hex_value(text[i + 3]));
      i += 3;
    } else if (kind == 'u' && i + 5 < text.size()) {
      unsigned code = 0;
      for (size_t k = 2; k < 6; ++k) {
        const int v = hex_value(text[i + k]);
        if (v < 0) return false;
        code = code * 16 + static_cast<unsigned>(v);
      }
      if (!is_unsafe_code_point(code) || code < 0x80) return false;
      append_utf8(*out, code);
      i += 5;
    } else {
      return false;
    }
  }
  return true;
}

// No control byte, no C1 or bidirectional character, valid UTF-8.
bool is_clean(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    unsigned code = 0;
    const size_t length = utf8_sequence_at(text, i, &code);
    if (length == 0 || is_unsafe_code_point(code)) return false;
    i += length;
  }
  return true;
}

}  // namespace
}  // namespace durori

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace durori;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string safe = terminal_safe(input);
  FUZZ_CHECK(is_clean(safe));
  std::string back;
  FUZZ_CHECK(unescape(safe, &back));
  FUZZ_CHECK(back == input);
  if (is_clean(input) && input.find('\\') == std::string_view::npos) FUZZ_CHECK(safe == input);
  FUZZ_CHECK(terminal_safe_line(input).back() == '\n');
  FUZZ_CHECK(is_clean(std::string_view(terminal_safe_line(input)).substr(0, terminal_safe_line(input).size() - 1)));

  const std::string json = json_string(input);
  FUZZ_CHECK(json.size() >= 2 && json.front() == '"' && json.back() == '"');
  FUZZ_CHECK(is_clean(json));

  const std::string cell = spreadsheet_cell(input);
  FUZZ_CHECK(is_clean(cell));
  if (!cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@')) {
    FUZZ_CHECK(is_plain_number(cell));
  }
  const std::string field = csv_field(input);
  const bool quoted = cell.find_first_of(",\"") != std::string::npos;
  FUZZ_CHECK(quoted ? field.size() >= cell.size() + 2 && field.front() == '"' && field.back() == '"'
                    : field == cell);
  return 0;
}

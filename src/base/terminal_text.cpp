/*
 * Walks text one UTF-8 sequence at a time. utf8_sequence_at decodes a sequence or reports it
 * invalid, and is_unsafe_code_point classifies the result. The terminal and JSON writers then copy
 * the bytes or write an escape. The JSON writer first passes the text through utf8_text, so it
 * meets no invalid bytes.
 */
#include "base/terminal_text.h"

#include "base/text_table.h"

namespace durori {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_byte_escape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

void append_code_escape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

}  // namespace

size_t utf8_sequence_at(std::string_view text, size_t at, unsigned* code) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) {
    *code = c;
    return 1;
  }
  size_t length = 0;
  unsigned min = 0;
  // Lead bytes 0xC0, 0xC1 and those above 0xF4 are refused outright; the minimum per length below
  // rejects the remaining overlong forms, such as E0 80 80.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  // The mask keeps the lead byte's payload bits (0x1F, 0x0F, 0x07 for 2, 3, 4 bytes): C3 A9
  // decodes as (0x03 << 6) | 0x29 = 0xE9.
  unsigned value = c & (0xFFu >> (length + 1));
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

bool is_unsafe_code_point(unsigned code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

void append_terminal_safe(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned code = 0;
    const size_t length = utf8_sequence_at(text, i, &code);
    // An invalid byte is escaped alone and the scan resumes at the next byte, so a cut sequence
    // shows as "\xNN" and the valid text after it is kept.
    if (length == 0) {
      append_byte_escape(out, static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    // Doubling first means input that already spells "\x1b" prints as "\\x1b", never like an
    // escape this writer produced.
    if (code == '\\') {
      out += "\\\\";
    } else if (!is_unsafe_code_point(code)) {
      out.append(text, i, length);
    } else if (code < 0x80) {
      append_byte_escape(out, static_cast<unsigned char>(code));
    } else {
      append_code_escape(out, code);
    }
    i += length;
  }
}

std::string terminal_safe(std::string_view text) {
  std::string out;
  append_terminal_safe(out, text);
  return out;
}

std::string terminal_safe_line(std::string_view text) {
  // At most one "\n" and then one "\r" are removed: "a\r\n" gives "a\n", while "a\n\n" keeps its
  // first break as "\x0a".
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  std::string out;
  append_terminal_safe(out, text);
  out += '\n';
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  const std::string utf8 = utf8_text(text);
  out += '"';
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned code = 0;
    size_t length = utf8_sequence_at(utf8, i, &code);
    if (length == 0) length = 1;  // cannot happen after utf8_text; kept safe
    switch (code) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (is_unsafe_code_point(code)) {
          append_code_escape(out, code);
        } else {
          out.append(utf8, i, length);
        }
    }
    i += length;
  }
  out += '"';
}

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

}  // namespace durori

/*
 * Formats text the way wvsprintfA does, in portable code. format_text walks the format and hands
 * each '%' to parse_conversion. It then reads the argument that the resulting Conversion names and
 * passes both to emit_conversion. All output goes through a BoundedText over the caller's buffer,
 * which drops what does not fit and keeps the last byte for the zero. Formatting stops once the
 * buffer is full, so later conversions read no arguments.
 */
#include "base/win_format.h"

#include <cstdint>
#include <cwchar>

namespace durori {
namespace {

enum class Kind { unknown, narrow_char, wide_char, narrow_string, wide_string, signed_number, unsigned_number, hex_number };

enum Flag : unsigned {
  kLeftAlign = 1u << 0,
  kHexPrefix = 1u << 1,
  kZeroPad = 1u << 2,
  kLongSize = 1u << 3,
  kShortSize = 1u << 4,
  kUpperHex = 1u << 5,
  kWideSize = 1u << 6,
  kPointerSize = 1u << 7,
  kSize64 = 1u << 8,
};

// Width and precision stop growing here; the room left in any buffer is far smaller.
constexpr size_t kCountLimit = 100000000;

struct Conversion {
  unsigned flags = 0;
  size_t width = 0;
  size_t precision = 0;
  Kind kind = Kind::unknown;
  bool pointer = false;  // %p: the argument is a void*
};

size_t read_count(const char*& p) {
  size_t value = 0;
  // Digits past the limit are still consumed but no longer added, so an overlong width cannot
  // overflow and parsing resumes after the last digit.
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (value < kCountLimit) value = value * 10 + static_cast<size_t>(*p - '0');
  }
  return value;
}

// Parses the text after '%'. Returns how many characters the conversion
// takes; an unknown type letter is not taken, so it prints as plain text.
size_t parse_conversion(const char* format, Conversion* conv) {
  const char* p = format;
  // Each flag is recognised once and only in this order: in "%0-5d" the '0' sets zero padding,
  // then '-' is read as an unknown type and printed, followed by "5d" as plain text.
  if (*p == '-') { conv->flags |= kLeftAlign; ++p; }
  if (*p == '#') { conv->flags |= kHexPrefix; ++p; }
  if (*p == '0') { conv->flags |= kZeroPad; ++p; }
  conv->width = read_count(p);
  if (*p == '.') {
    ++p;
    conv->precision = read_count(p);
  }
  if (*p == 'l') {
    conv->flags |= kLongSize; ++p;
  } else if (*p == 'h') {
    conv->flags |= kShortSize; ++p;
  } else if (*p == 'w') {
    conv->flags |= kWideSize; ++p;
  } else if (*p == 'I') {
    // "I64" selects 64 bits, "I32" the plain int size, and a lone 'I' the pointer size.
    if (p[1] == '6' && p[2] == '4') {
      conv->flags |= kSize64;
      p += 3;
    } else if (p[1] == '3' && p[2] == '2') {
      p += 3;
    } else {
      conv->flags |= kPointerSize;
      ++p;
    }
  }
  switch (*p) {
    case 'c':
      conv->kind = (conv->flags & kLongSize) ? Kind::wide_char : Kind::narrow_char;
      break;
    case 'C':
      conv->kind = (conv->flags & kShortSize) ? Kind::narrow_char : Kind::wide_char;
      break;
    case 'd':
    case 'i':
      conv->kind = Kind::signed_number;
      break;
    case 's':
      conv->kind = (conv->flags & (kLongSize | kWideSize)) ? Kind::wide_string : Kind::narrow_string;
      break;
    case 'S':
      conv->kind = (conv->flags & (kShortSize | kWideSize)) ? Kind::narrow_string : Kind::wide_string;
      break;
    case 'u':
      conv->kind = Kind::unsigned_number;
      break;
    case 'p':
      // %p sets its own width and zero padding over any given ones: two hex digits per pointer
      // byte, 16 on a 64-bit build.
      conv->width = 2 * sizeof(void*);
      conv->flags |= kZeroPad | kPointerSize | kUpperHex;
      conv->pointer = true;
      conv->kind = Kind::hex_number;
      break;
    case 'X':
      conv->flags |= kUpperHex;
      conv->kind = Kind::hex_number;
      break;
    case 'x':
      conv->kind = Kind::hex_number;
      break;
    default:
      conv->kind = Kind::unknown;
      // The letter is left unconsumed, so format_text prints it as the next plain character; for a
      // lone '%' at the end that character is the terminating zero, so nothing prints.
      return static_cast<size_t>(p - format);
  }
  return static_cast<size_t>(p - format) + 1;
}

char narrow_from_wide(wchar_t c) {
  const auto code = static_cast<std::uint32_t>(c);
  return code <= 0xFF ? static_cast<char>(code) : '?';
}

// Writes into buf[0 .. cap-2] and drops whatever does not fit.
class BoundedText {
 public:
  // limit_ is cap-1 so buf_[limit_] stays free for terminate(); with cap 0 the limit is 0 and
  // terminate writes nothing.
  BoundedText(char* buf, size_t cap) : buf_(buf), cap_(cap), limit_(cap == 0 ? 0 : cap - 1) {}

  size_t room() const { return limit_ - used_; }
  size_t used() const { return used_; }

  void put(char c) {
    if (used_ < limit_) buf_[used_++] = c;
  }
  void repeat(char c, size_t n) {
    for (; n > 0 && used_ < limit_; --n) buf_[used_++] = c;
  }
  void write(const char* s, size_t n) {
    for (size_t i = 0; i < n && used_ < limit_; ++i) buf_[used_++] = s[i];
  }
  void terminate() {
    if (cap_ > 0) buf_[used_] = '\0';
  }

 private:
  char* buf_;
  size_t cap_;
  size_t limit_;
  size_t used_ = 0;
};

// The argument of one conversion, read with the type its size prefix names.
struct Argument {
  int character = 0;
  const char* text = nullptr;
  const wchar_t* wide_text = nullptr;
  std::int64_t number = 0;
};

// Digits of a number as the Win32 formatter writes them: a minus sign for a
// negative signed value, no prefix. Returns the length.
size_t number_text(const Conversion& conv, std::int64_t value, char (&out)[24]) {
  const bool full_width = (conv.flags & (kSize64 | kPointerSize)) != 0;
  size_t n = 0;
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (conv.kind == Kind::signed_number && value < 0) {
    out[n++] = '-';
    // Unsigned negation also covers the smallest int64 value, whose magnitude no signed type
    // holds.
    magnitude = 0 - magnitude;
  }
  if (!full_width) magnitude = static_cast<std::uint32_t>(magnitude);
  const unsigned base = conv.kind == Kind::hex_number ? 16 : 10;
  const char* digits = (conv.flags & kUpperHex) ? "0123456789ABCDEF" : "0123456789abcdef";
  char reversed[24];
  size_t count = 0;
  do {
    reversed[count++] = digits[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  while (count > 0) out[n++] = reversed[--count];
  out[n] = '\0';
  return n;
}

void emit_conversion(Conversion conv, const Argument& arg, BoundedText& out) {
  const size_t room = out.room();
  // Left alignment cancels zero padding, and the width never exceeds the room left, so padding
  // cannot push the body out of the buffer.
  if (conv.flags & kLeftAlign) conv.flags &= ~kZeroPad;
  if (conv.width > room) conv.width = room;
  const bool left = (conv.flags & kLeftAlign) != 0;

  if (conv.kind == Kind::unknown) {
    // The padding is written, then the letter follows as plain text.
    if (!left && conv.precision < conv.width) out.repeat(' ', conv.width - conv.precision);
    return;
  }

  const char* text = nullptr;      // the body, for strings and numbers
  const wchar_t* wide = nullptr;   // the body of a wide string
  size_t length = 0;               // characters of the body
  char number[24];
  size_t zeros = 0;                // zeros between sign or prefix and digits
  bool minus = false;
  bool prefix = false;

  switch (conv.kind) {
    case Kind::narrow_char:
    case Kind::wide_char:
      conv.precision = 1;
      break;
    case Kind::narrow_string: {
      text = arg.text != nullptr ? arg.text : "(null)";
      // Precision 0 means no limit; the scan also stops at the room left, so no more of a string
      // is read than can be stored.
      const size_t limit = (conv.precision != 0 && conv.precision < room) ? conv.precision : room;
      while (length < limit && text[length] != '\0') ++length;
      conv.precision = length;
      break;
    }
    case Kind::wide_string: {
      wide = arg.wide_text != nullptr ? arg.wide_text : L"(null)";
      const size_t limit = (conv.precision != 0 && conv.precision < room) ? conv.precision : room;
      while (length < limit && wide[length] != L'\0') ++length;
      conv.precision = length;
      break;
    }
    default: {
      length = number_text(conv, arg.number, number);
      if (length > room) length = room;
      if (conv.precision < length) conv.precision = length;
      if (conv.precision > room) conv.precision = room;
      // The digits' length includes the '-': "%.3d" of -7 has length 2, precision 3 and one zero,
      // giving "-07"; "%05d" of -42 gets precision 5 and two zeros, giving "-0042".
      if ((conv.flags & kZeroPad) && conv.width > conv.precision) conv.precision = conv.width;
      zeros = conv.precision - length;
      minus = number[0] == '-';
      // The "0x" lies outside the precision and the width, so "%#6x" of 255 writes four blanks and
      // then "0xff", eight characters in all.
      prefix = conv.kind == Kind::hex_number && (conv.flags & kHexPrefix);
      text = minus ? number + 1 : number;
      if (minus) --length;
      break;
    }
  }

  const size_t padding = conv.precision < conv.width ? conv.width - conv.precision : 0;
  if (!left) out.repeat(' ', padding);
  switch (conv.kind) {
    case Kind::narrow_char:
      out.put(static_cast<char>(arg.character));
      break;
    case Kind::wide_char:
      out.put(narrow_from_wide(static_cast<wchar_t>(arg.character)));
      break;
    case Kind::narrow_string:
      out.write(text, length);
      break;
    case Kind::wide_string:
      for (size_t i = 0; i < length; ++i) out.put(narrow_from_wide(wide[i]));
      break;
    default:
      if (prefix) {
        out.put('0');
        out.put((conv.flags & kUpperHex) ? 'X' : 'x');
      }
      if (minus) out.put('-');
      out.repeat('0', zeros);
      out.write(text, length);
      break;
  }
  if (left) out.repeat(' ', padding);
}

size_t format_text(char* buf, size_t cap, const char* fmt, va_list args) {
  BoundedText out(buf, cap);
  const char* f = fmt != nullptr ? fmt : "";
  // The room check ends the loop once the buffer is full, leaving any remaining arguments unread.
  while (*f != '\0' && out.room() > 0) {
    if (*f != '%') {
      out.put(*f++);
      continue;
    }
    ++f;
    if (*f == '%') {
      out.put(*f++);
      continue;
    }
    Conversion conv;
    f += parse_conversion(f, &conv);

    Argument arg;
    switch (conv.kind) {
      case Kind::narrow_char:
      case Kind::wide_char:
        arg.character = va_arg(args, int);
        break;
      case Kind::narrow_string:
        arg.text = va_arg(args, const char*);
        break;
      case Kind::wide_string:
        arg.wide_text = va_arg(args, const wchar_t*);
        break;
      case Kind::signed_number:
      case Kind::unsigned_number:
      case Kind::hex_number:
        if (conv.pointer) {
          arg.number = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(va_arg(args, void*)));
        } else if (conv.flags & kPointerSize) {
          arg.number = static_cast<std::int64_t>(va_arg(args, std::intptr_t));
        } else if (conv.flags & kSize64) {
          arg.number = static_cast<std::int64_t>(va_arg(args, long long));
        } else if (conv.flags & kLongSize) {
          // A Win32 LONG is 32 bits: keep the low half, sign-extended.
          arg.number = static_cast<std::int32_t>(static_cast<std::uint32_t>(va_arg(args, long)));
        } else {
          arg.number = va_arg(args, int);
        }
        break;
      case Kind::unknown:
        break;
    }
    emit_conversion(conv, arg, out);
  }
  out.terminate();
  return out.used();
}

}  // namespace

int win_vformat(char* buf, size_t cap, const char* fmt, va_list args) {
  // A null buffer or a zero capacity returns 0 before any argument is read.
  if (buf == nullptr || cap == 0) return 0;
  return static_cast<int>(format_text(buf, cap, fmt, args));
}

int win_format(char* buf, size_t cap, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int n = win_vformat(buf, cap, fmt, args);
  va_end(args);
  return n;
}

int win_wvsprintf(char (&buf)[kWvsprintfBufferSize], const char* fmt, va_list args) {
  const size_t n = format_text(buf, kWvsprintfBufferSize, fmt, args);
  // n never exceeds 1023, because BoundedText keeps one byte for the zero; reaching 1023 reports
  // 1024, so a cut text and one of exactly 1023 characters look alike.
  return n + 1 >= kWvsprintfBufferSize ? static_cast<int>(kWvsprintfBufferSize) : static_cast<int>(n);
}

}  // namespace durori

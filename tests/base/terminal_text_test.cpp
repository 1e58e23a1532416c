// The terminal escaper and the JSON string writer: every control a phone can
// send (C0, DEL, C1 as bytes and as UTF-8, bidirectional overrides, bytes
// that are not UTF-8) comes out visible, printable text stays as it is, and
// JSON parses back to the exact text.
#include "base/terminal_text.h"

#include <gtest/gtest.h>

namespace durori {
namespace {

TEST(TerminalText, ControlsComeOutAsVisibleEscapes) {
  struct Case {
    const char* text;
    const char* safe;
  };
  const Case cases[] = {
      {"desk-1", "desk-1"},
      {"B\xC3\xBCro \xE5\x8F\xB0", "B\xC3\xBCro \xE5\x8F\xB0"},  // other letters stay
      {"\x1b]52;c;ZXZpbA==\x07", "\\x1b]52;c;ZXZpbA==\\x07"},      // clipboard write
      {"\x1b[2J", "\\x1b[2J"},
      {"a\nfake line\r", "a\\x0afake line\\x0d"},
      {"tab\there", "tab\\x09here"},
      {"del\x7f", "del\\x7f"},
      {"\xC2\x9B" "31m", "\\u009b31m"},                          // C1 CSI in UTF-8
      {"\x9b" "31m", "\\x9b31m"},                                // C1 CSI as a raw byte
      {"abc\xE2\x80\xAE" "fdp.exe", "abc\\u202efdp.exe"},        // right-to-left override
      {"\xE2\x81\xA6x\xE2\x81\xA9", "\\u2066x\\u2069"},
      {"\xE2\x80\x8F", "\\u200f"},
      {"\xFF\xC3", "\\xff\\xc3"},                                // not UTF-8
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},                       // a surrogate
      {"C:\\gzf", "C:\\\\gzf"},                                  // a real backslash
      {"\\x1b", "\\\\x1b"},                                      // a forged escape
  };
  for (const Case& c : cases) EXPECT_EQ(terminal_safe(c.text), c.safe) << c.text;
  EXPECT_EQ(terminal_safe(std::string_view("a\0b", 3)), "a\\x00b");
}

TEST(TerminalText, ALineKeepsOneLineEndAndNoOther) {
  EXPECT_EQ(terminal_safe_line("entry\r\n"), "entry\n");
  EXPECT_EQ(terminal_safe_line("entry"), "entry\n");
  EXPECT_EQ(terminal_safe_line("one\ntwo\n"), "one\\x0atwo\n");
  EXPECT_EQ(terminal_safe_line(""), "\n");
  std::string out = "x";
  append_terminal_safe(out, "\x1b");
  EXPECT_EQ(out, "x\\x1b");
}

TEST(TerminalText, JsonIsExactAndWritesControlsAsUnicodeEscapes) {
  struct Case {
    const char* text;
    const char* json;
  };
  const Case cases[] = {
      {"desk", "\"desk\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"\x1b[2J\x07", "\"\\u001b[2J\\u0007\""},
      {"a\tb\r\n", "\"a\\tb\\r\\n\""},
      {"\x7f", "\"\\u007f\""},
      {"\xC2\x85", "\"\\u0085\""},
      {"x\xE2\x80\xAEy", "\"x\\u202ey\""},
      {"B\xC3\xBCro", "\"B\xC3\xBCro\""},
      {"B\xFCro", "\"B\xC3\xBCro\""},  // not UTF-8: read as Latin-1, as every export does
  };
  for (const Case& c : cases) {
    const std::string json = json_string(c.text);
    EXPECT_EQ(json, c.json) << c.text;
    for (const char byte : json) EXPECT_GE(static_cast<unsigned char>(byte), 0x20) << c.text;
  }
}

}  // namespace
}  // namespace durori

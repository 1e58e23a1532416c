/*
 * Checks the reads of a firmware file from the fixture's folder. Each test writes its bytes with
 * put and then calls gzf_read_head, gzf_is_valid, gzf_parse_header, gzf_read_block or
 * gzf_file_size by bare name. The head is capped at 1020 bytes and zero-terminated, and it is the
 * input to both the validity check and the header parser.
 */
#include "firmware/gzf_file.h"

#include "firmware_fixture.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace durori {
namespace {

using GzfFileTest = FirmwareFolderTest;

// Keeps exactly the count that gzf_read_head reports, so a missing file, which reports 0, gives an
// empty string.
std::string head_of(const std::string& name) {
  char head[kGzfHeadBufferSize];
  int count = gzf_read_head(name.c_str(), head);
  return std::string(head, static_cast<size_t>(count));
}

// A header whose empty line ends at byte `end` (exclusive), padded with a comment field.
std::string image_with_empty_line_ending_at(size_t end) {
  // The prefix is 26 bytes, so end must be at least 30. For end 1020, 990 x's are appended and
  // "\r\n\r\n" fills bytes 1016..1019.
  std::string text = "[PT-GZF]version:1.0\r\nnote:";
  text.append(end - 4 - text.size(), 'x');
  return text + "\r\n\r\n" + "payload";
}

// The cases show the rules for a valid head: the tag must match in case, and a "\r\n\r\n" must lie
// wholly inside the first 1020 bytes with no zero byte before it. Ending at 1021 puts its last
// byte outside the head.
TEST_F(GzfFileTest, HeaderCheck) {
  const struct {
    const char* label;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"empty file", "", false},
      {"shorter than the tag", "[PT-GZF", false},
      {"tag only", "[PT-GZF]", false},
      {"lower-case tag", "[pt-gzf]version:1\r\n\r\n", false},
      {"plain firmware file", "[PT-GZF]version:1\r\n\r\npayload", true},
      {"no empty line", "[PT-GZF]version:1\r\npayload\r\n", false},
      {"empty line right after the tag", "[PT-GZF]\r\n\r\n", true},
      {"empty line at bytes 1016..1019", image_with_empty_line_ending_at(1020), true},
      {"empty line at bytes 1017..1020", image_with_empty_line_ending_at(1021), false},
      {"zero byte before the empty line", std::string("[PT-GZF]version:1\0\r\n\r\n", 23), false},
      {"zero bytes in the payload", std::string("[PT-GZF]version:1\r\n\r\n\0\0\x01", 24), true},
  };
  for (const auto& c : cases) {
    put("f.gzf", c.bytes);
    char head[kGzfHeadBufferSize];
    const int count = gzf_read_head("f.gzf", head);
    // The count is the file size, capped at 1020. Reading the terminator at head[count] needs a
    // buffer larger than 1020.
    EXPECT_EQ(count, static_cast<int>(std::min<size_t>(c.bytes.size(), 1020))) << c.label;
    EXPECT_EQ(head[count], '\0') << c.label;
    EXPECT_EQ(gzf_is_valid(head), c.valid) << c.label;
  }
  EXPECT_EQ(head_of("absent.gzf"), "");
}

// The cases show how fields are parsed. Keys are matched in any letter case, even inside a longer
// word. The first occurrence wins, even when it is empty. A value is cut at 16 characters or at a
// TAB, and the search runs on into the payload up to its first zero byte.
TEST_F(GzfFileTest, HeaderFields) {
  const struct {
    const char* label;
    std::string header;
    std::string payload;
    GzfHeader expected;
  } cases[] = {
      {"all seven keys",
       "version:2.1.7\r\npcb:P1\r\nrom:R2\r\nsystem:S3\r\nlogo:L4\r\nline:N5\r\nCRC32:0xDEADBEEF", "",
       {"2.1.7", "P1", "R2", "S3", "L4", "N5", "0xDEADBEEF"}},
      {"keys in any letter case", "VERSION:1\r\nPcb:2\r\nrOm:3\r\nSYSTEM:4\r\nLogo:5\r\nLINE:6\r\ncrc32:7", "",
       {"1", "2", "3", "4", "5", "6", "7"}},
      {"missing keys stay empty", "version:9", "", {"9", "", "", "", "", "", ""}},
      {"cut at 16 characters", "version:12345678901234567890", "", {"1234567890123456", "", "", "", "", "", ""}},
      {"a TAB ends the value", "version:1.2\tbeta", "", {"1.2", "", "", "", "", "", ""}},
      {"a leading blank is kept", "version: 1.2", "", {" 1.2", "", "", "", "", "", ""}},
      {"the first occurrence wins", "pcb:first\r\npcb:second", "", {"", "first", "", "", "", "", ""}},
      {"an empty first occurrence wins", "rom:\r\nrom:x", "", {"", "", "", "", "", "", ""}},
      {"a key inside a longer word", "subversion:7\r\nversion:8", "", {"7", "", "", "", "", "", ""}},
      {"high bytes are copied", "logo:\xC4\xD6", "", {"", "", "", "", "\xC4\xD6", "", ""}},
      {"the payload is searched up to its first zero byte", "version:1", std::string("line:P\0system:S", 16),
       {"1", "", "", "", "", "P", ""}},
  };
  for (const auto& c : cases) {
    put("f.gzf", gzf_image(c.header, c.payload));
    const std::string head = head_of("f.gzf");
    const GzfHeader h = gzf_parse_header(head.c_str());
    EXPECT_STREQ(h.version, c.expected.version) << c.label;
    EXPECT_STREQ(h.pcb, c.expected.pcb) << c.label;
    EXPECT_STREQ(h.rom, c.expected.rom) << c.label;
    EXPECT_STREQ(h.system, c.expected.system) << c.label;
    EXPECT_STREQ(h.logo, c.expected.logo) << c.label;
    EXPECT_STREQ(h.line, c.expected.line) << c.label;
    EXPECT_STREQ(h.crc32, c.expected.crc32) << c.label;
  }
}

TEST_F(GzfFileTest, HeadIsTheFirst1020Bytes) {
  std::string bytes(3000, 'a');
  // A repeating a..z pattern makes a head that is shifted or off by one byte differ from the
  // expected substring.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  put("big.gzf", bytes);
  EXPECT_EQ(head_of("big.gzf"), bytes.substr(0, 1020));
}

TEST_F(GzfFileTest, BlocksAndSize) {
  std::string bytes(300, '\0');
  // Multiples of 7 give varied bytes, including a zero at offset 0, so the read is checked as
  // binary.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  put("fw.gzf", bytes);
  EXPECT_EQ(gzf_file_size("fw.gzf"), 300);
  EXPECT_EQ(gzf_file_size("absent.gzf"), 0);

  const struct {
    int offset;
    int length;
    int expected;
  } cases[] = {
      {0, 512, 300},  {0, 300, 300}, {10, 20, 20}, {290, 20, 10}, {299, 1, 1},
      {300, 10, 0},   {301, 10, 0},  {-1, 10, 0},  {0, 0, 0},     {0, -5, 0},
  };
  for (const auto& c : cases) {
    char buffer[600];
    // Filling with '#' shows any byte written past the returned count, and it is checked below
    // even when the count is 0.
    std::fill(std::begin(buffer), std::end(buffer), '#');
    const int count = gzf_read_block("fw.gzf", c.offset, c.length, buffer);
    // ASSERT stops here on a wrong count, before substr is called with an offset past 300, where
    // it would throw.
    ASSERT_EQ(count, c.expected) << c.offset << "+" << c.length;
    if (count > 0) {
      EXPECT_EQ(std::string(buffer, count), bytes.substr(c.offset, count));
    }
    EXPECT_EQ(buffer[count], '#') << "wrote past the block";
  }
  char buffer[16];
  EXPECT_EQ(gzf_read_block("absent.gzf", 0, 16, buffer), 0);
}

}  // namespace
}  // namespace durori

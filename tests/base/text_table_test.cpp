// Texts for other programs: CSV fields quoted only where RFC 4180 needs it,
// CR LF records, tab-separated lines with no tab or line break inside a
// field, cell bytes that are not UTF-8 read as Latin-1, controls escaped,
// formulas neutralised.
#include "base/text_table.h"

#include <gtest/gtest.h>

namespace durori {
namespace {

TEST(TextTable, CsvQuotesOnlyWhereNeeded) {
  struct Case {
    const char* text;
    const char* field;
  };
  const Case cases[] = {
      {"plain", "plain"},          {"", ""},
      {"a,b", "\"a,b\""},          {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "two\\x0d\\x0alines"}, {"line\n", "line\\x0a"},
      {" padded ", " padded "},    {"tab\there", "tab\\x09here"},
      {"\x1b]52;c;x\x07", "\\x1b]52;c;x\\x07"}, {"x\xE2\x80\xAEy", "x\\u202ey"},
      {"C:\\gzf", "C:\\\\gzf"},
  };
  for (const Case& c : cases) EXPECT_EQ(csv_field(c.text), c.field) << c.text;
  EXPECT_EQ(csv_text({{"*", "mac"}, {"1", "00,11"}, {}}), "*,mac\r\n1,\"00,11\"\r\n\r\n");
}

TEST(TextTable, CellsASpreadsheetWouldRunAreWrittenAsText) {
  struct Case {
    const char* text;
    const char* cell;
  };
  const Case cases[] = {
      {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
      {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
      {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
      {"-2+3", "'-2+3"},
      {"\tx", "\\x09x"},  // controls come out escaped, so no longer a formula
      {"\rx", "\\x0dx"},
      {"=", "'="},
      {"-", "'-"},
      {"-5", "-5"},        // plain numbers stay numbers
      {"+4.5", "+4.5"},
      {"-1e3", "-1e3"},
      {"-.5", "-.5"},
      {"-1e", "'-1e"},
      {"a=b", "a=b"},      // only the first character counts
      {"", ""},
      {"B\xFCro", "B\xC3\xBCro"},  // the one UTF-8 rule: Latin-1 when not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(spreadsheet_cell(c.text), c.cell) << c.text;
  EXPECT_EQ(csv_field("=1,2"), "\"'=1,2\"");
  EXPECT_EQ(tab_separated_text({{"@x", "=\ty", "-7"}}), "'@x\t'=\\x09y\t-7\n");
}

TEST(TextTable, TabSeparatedLinesKeepEveryFieldOnItsLine) {
  EXPECT_EQ(tab_separated_text({{"a", "b\tc"}, {"d\r\ne", ""}}), "a\tb\\x09c\nd\\x0d\\x0ae\t\n");
}

TEST(TextTable, BytesThatAreNotUtf8AreReadAsLatin1) {
  EXPECT_EQ(utf8_text("desk-1"), "desk-1");
  EXPECT_EQ(utf8_text("B\xC3\xBCro"), "B\xC3\xBCro");           // valid UTF-8 stays
  EXPECT_EQ(utf8_text("B\xFCro"), "B\xC3\xBCro");               // Latin-1 u-umlaut
  EXPECT_EQ(utf8_text("\xC3"), "\xC3\x83");                     // a cut sequence
  EXPECT_EQ(utf8_text("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xC2\x80");  // a surrogate is not UTF-8
  EXPECT_FALSE(is_valid_utf8("\xC0\x80"));                      // over-long
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x93\x9E"));
}

}  // namespace
}  // namespace durori

// The command line's pure parts: MAC arguments, result formats, settings
// from an INI file, the choice of cards.
#include "cli/cli_settings.h"
#include "cli/mac_text.h"
#include "cli/progress_view.h"
#include "cli/result_table.h"

#include "base/ipv4.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace durori::cli {
namespace {

// mac_key upper-cases and drops ':' and '-' separators, so differently written MACs compare equal.
// mac_argument_problem returns empty text for an acceptable argument. The cases show that empty or
// separator-only text, other punctuation and spaces are refused, and that 16 hex digits pass while
// 17 fail.
TEST(MacText, ArgumentsMatchIgnoringCaseAndSeparatorsAndBadOnesAreNamed) {
  EXPECT_EQ(mac_key("0a:1b:2c-00-00-01"), "0A1B2C000001");
  EXPECT_EQ(mac_key("0A1B2C000001"), mac_key("0a-1b-2c-00-00-01"));
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"0a:1b:2c:00:00:01", true}, {"0A1B2C000001", true}, {"", false}, {"::--", false},
               {"0A1B;2C", false},          {"0A1B=2C", false},     {"0A 1B", false},
               {"0123456789ABCDEF", true},  {"0123456789ABCDEF0", false}};
  for (const Case& c : cases) EXPECT_EQ(mac_argument_problem(c.text).empty(), c.ok) << c.text;
}

TEST(ResultTable, JsonCsvAndTableCarryTheSameFieldsInOrder) {
  // Two object records; the second has no "host" key, which each writer renders as an empty value.
  std::vector<Record> records(2, Record::object());
  records[0]["mac"] = "0A0000000001";
  records[0]["host"] = "desk, \"front\"";
  records[0]["outdated"] = true;
  records[1]["mac"] = "0A0000000002";
  records[1]["outdated"] = false;  // no host: empty
  const std::vector<std::string> keys = {"mac", "host", "outdated"};

  // CSV ends rows with CRLF, quotes a cell holding a comma or quote and doubles its inner quotes,
  // and writes booleans as true and false.
  EXPECT_EQ(format_records(records, keys, OutputFormat::kCsv),
            "mac,host,outdated\r\n0A0000000001,\"desk, \"\"front\"\"\",true\r\n0A0000000002,,false\r\n");
  const auto json = nlohmann::json::parse(format_records(records, keys, OutputFormat::kJson));
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json[1]["host"], "");
  EXPECT_EQ(json[0]["outdated"], true);
  // An empty record list still yields a JSON array: "[]" plus a newline.
  EXPECT_EQ(format_records({}, keys, OutputFormat::kJson), "[]\n");
  // Each column is padded to its widest cell plus two spaces. The MAC column is 12 + 2 = 14 wide,
  // so "mac" is followed by 11 spaces. `desk, "front"` is 13 characters, so the host column is 15
  // wide, and the missing host becomes 15 blanks after the second MAC's 2-space gap.
  EXPECT_EQ(format_records(records, keys, OutputFormat::kTable),
            "mac           host           outdated\n"
            "0A0000000001  desk, \"front\"  true\n"
            "0A0000000002                 false\n");
}

// No byte a phone sends reaches a terminal raw, whichever writer carries it;
// CSV cells that a spreadsheet would run are neutralised; JSON parses back
// to the exact text.
TEST(ResultTable, HostileTextIsSafeInEveryWriter) {
  struct Case {
    const char* host;
    const char* table_cell;  // as the table shows it
    const char* csv_cell;    // as the CSV file holds it: escaped the same way, formulas neutralised
  };
  const Case cases[] = {
      {"\x1b]52;c;ZXZpbA==\x07", "\\x1b]52;c;ZXZpbA==\\x07", "\\x1b]52;c;ZXZpbA==\\x07"},
      {"\x1b[2J", "\\x1b[2J", "\\x1b[2J"},
      {"a\x7f\xC2\x9B" "1m", "a\\x7f\\u009b1m", "a\\x7f\\u009b1m"},
      {"\xE2\x80\xAEtxt.exe", "\\u202etxt.exe", "\\u202etxt.exe"},
      {"=HYPERLINK(\"http://x\")", "=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"@SUM(A1)", "@SUM(A1)", "'@SUM(A1)"},
      {"+1+cmd", "+1+cmd", "'+1+cmd"},
      {"-5", "-5", "-5"},
      {"B\xC3\xBCro", "B\xC3\xBCro", "B\xC3\xBCro"},
  };
  for (const Case& c : cases) {
    std::vector<Record> records(1, Record::object());
    records[0]["mac"] = "0A0000000001";
    records[0]["host"] = c.host;
    const std::vector<std::string> keys = {"mac", "host"};

    const std::string table = format_records(records, keys, OutputFormat::kTable);
    // The escaped cell must follow the MAC column's two-space gap and end the row.
    EXPECT_NE(table.find(std::string("0A0000000001  ") + c.table_cell + "\n"), std::string::npos) << table;
    // Every table byte is a newline or printable: no control byte or DEL, while bytes of 0x80 and
    // above stay allowed.
    for (const char byte : table) {
      const auto b = static_cast<unsigned char>(byte);
      EXPECT_TRUE(b == '\n' || (b >= 0x20 && b != 0x7F)) << c.host;
    }

    EXPECT_EQ(format_records(records, keys, OutputFormat::kCsv),
              std::string("mac,host\r\n0A0000000001,") + c.csv_cell + "\r\n");

    const std::string json = format_records(records, keys, OutputFormat::kJson);
    // JSON round-trips the exact original bytes, yet none of the raw hostile sequences appear in
    // its text, so they must be written as JSON escapes.
    EXPECT_EQ(nlohmann::json::parse(json)[0]["host"].get<std::string>(), c.host);
    EXPECT_EQ(json.find("\x1b"), std::string::npos);
    EXPECT_EQ(json.find("\xE2\x80\xAE"), std::string::npos);
    EXPECT_EQ(json.find("\xC2\x9B"), std::string::npos);

    // Progress: plain lines and a terminal drawing, with a log line above it.
    for (const bool terminal : {false, true}) {
      std::FILE* out = std::tmpfile();
      ASSERT_NE(out, nullptr);
      {
        // The view is checked once as plain lines and once as a 24-row terminal drawing. The inner
        // block destroys the view before the temporary file is rewound and read back.
        ProgressView view(out, terminal, 24);
        // The host text enters through a drawn row, through print_line, and as the failed row's
        // last field, so every path must escape it.
        view.show({{"0A0000000001", c.host, "downloading", 40, ""}});
        view.print_line(std::string("<10.0.0.9:10000>:[LDX-PT]") + c.host + "\n");
        view.show({{"0A0000000001", c.host, "failed", 40, c.host}});
        view.finish();
      }
      std::rewind(out);
      std::string written;
      for (int ch; (ch = std::fgetc(out)) != EOF;) written += static_cast<char>(ch);
      std::fclose(out);
      EXPECT_NE(written.find(c.table_cell), std::string::npos) << written;
      // The view's own sequences are the only ESC bytes: "ESC [" followed by
      // a count and 'A', "2K" or "J".
      for (size_t at = written.find('\x1b'); at != std::string::npos; at = written.find('\x1b', at + 1)) {
        ASSERT_TRUE(terminal) << written;
        EXPECT_EQ(written[at + 1], '[') << written;
      }
      EXPECT_EQ(written.find('\x07'), std::string::npos);
      EXPECT_EQ(written.find("\xE2\x80\xAE"), std::string::npos);
      EXPECT_EQ(written.find("\xC2\x9B"), std::string::npos);
    }
  }
}

class CliSettingsTest : public ::testing::Test {
 protected:
  // eth0 holds two addresses, so it can be named by either of them; wlan0 holds one.
  std::vector<NetworkCard> cards_ = {
      {"eth0", 2, inet_addr_win("10.41.0.1"), 16, {inet_addr_win("10.41.0.1"), inet_addr_win("10.41.0.2")}},
      {"wlan0", 3, inet_addr_win("192.168.1.20"), 24, {inet_addr_win("192.168.1.20")}}};
  testing::TempDir dir_;
};

// The INI values fill in what CliSettings leaves unset: the "(lab)" note after the IP is ignored,
// and SkipCards names cards to leave out.
TEST_F(CliSettingsTest, TheIniFileIsReadOnlyAndOptionsWin) {
  CliSettings settings;
  settings.ini_path = dir_.file("site.ini");
  const std::string text = "[Local]\r\nIP=10.41.0.1 (lab)\r\nPort=40123\r\nSkipCards=wlan0\r\n"
                           "[Update]\r\nVerifySeconds=20\r\nStallSeconds=5\r\n";
  testing::write_file(settings.ini_path, text);
  BindSettings bind = bind_settings(settings);
  EXPECT_EQ(bind.address, inet_addr_win("10.41.0.1"));
  EXPECT_EQ(bind.port, 40123);
  EXPECT_EQ(verify_seconds(settings), 20);
  EXPECT_EQ(stall_seconds(settings), 5);
  std::string problem;
  EXPECT_EQ(skipped_cards(settings, cards_, &problem), std::vector<std::string>{"wlan0"});

  // Explicit fields override the INI. cards lists the cards to use, so the skipped cards become
  // the rest (eth0).
  settings.port = 5000;
  settings.verify_seconds = 9;
  settings.cards = {"wlan0"};
  EXPECT_EQ(bind_settings(settings).port, 5000);
  EXPECT_EQ(verify_seconds(settings), 9);
  EXPECT_EQ(skipped_cards(settings, cards_, &problem), std::vector<std::string>{"eth0"});
  EXPECT_EQ(testing::read_file(settings.ini_path), text);  // never written

  // With no INI file and no options, the port is 0 and the waits default to 300 and 60 seconds.
  CliSettings bare;
  EXPECT_EQ(bind_settings(bare).port, 0);
  EXPECT_EQ(verify_seconds(bare), 300);
  EXPECT_EQ(stall_seconds(bare), 60);
}

// skipped_cards returns the cards that are not named. A name matches a card by its name or by any
// of its addresses, here eth0's second one.
TEST_F(CliSettingsTest, ACardIsNamedByItsNameOrAnyOfItsAddresses) {
  CliSettings settings;
  std::string problem;
  settings.cards = {"10.41.0.2"};
  EXPECT_EQ(skipped_cards(settings, cards_, &problem), std::vector<std::string>{"wlan0"});
  settings.cards = {"eth0", "wlan0"};
  EXPECT_TRUE(skipped_cards(settings, cards_, &problem).empty());
  EXPECT_TRUE(problem.empty());
  // An unknown name fills `problem` with a message that lists each card with an address.
  settings.cards = {"eth9"};
  skipped_cards(settings, cards_, &problem);
  EXPECT_EQ(problem, "no usable network card is called or holds 'eth9' (cards: eth0 10.41.0.1, wlan0 192.168.1.20)");
}

// card_unused_reason gives empty text for a usable card, otherwise one reason. When several apply,
// down wins over a missing address, and loopback wins over a missing broadcast flag.
TEST(CardsAll, EachCardNamesWhyDiscoveryLeavesItOut) {
  const struct {
    const char* label;
    bool up, broadcast, loopback, with_address, skipped;
    const char* reason;
  } cases[] = {
      {"in use", true, true, false, true, false, ""},
      {"an unplugged cable", false, true, false, true, false, "down"},
      {"down and without an address: down first", false, true, false, false, false, "down"},
      {"the loopback", true, false, true, true, false, "loopback"},
      {"a tunnel", true, false, false, true, false, "no broadcast"},
      {"no IPv4 address", true, true, false, false, false, "no IPv4 address"},
      {"left out by --card", true, true, false, true, true, "skipped"},
  };
  for (const auto& c : cases) {
    CardReport report;
    report.card.name = "eth0";
    report.card.index = 2;
    if (c.with_address) report.card.addresses.push_back(inet_addr_win("10.41.0.1"));
    report.up = c.up;
    report.broadcast = c.broadcast;
    report.loopback = c.loopback;
    EXPECT_EQ(card_unused_reason(report, c.skipped), c.reason) << c.label;
  }
}

}  // namespace
}  // namespace durori::cli

/*
 * Tests the parser that fills a DeviceRecord from an announcement body of "key=value;" fields, and
 * the accessors that expose each field as a cell by key index. The index is the position of the
 * key in kAnnouncementKeys, and each cell also carries the display column its value belongs in.
 * The first test uses one expectation per key to check the parsed member, the cell text and the
 * cell column together. The other tests check each field's length limit, edge cases in the body,
 * and that every parse starts from an empty record.
 */
#include "protocol/device_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace durori {
namespace {

// Every key with a distinct value, and where its value must land.
struct FieldExpectation {
  // The key includes its '=', as it appears in kAnnouncementKeys, so the two can be compared with
  // strcmp.
  const char* key;
  const char* value;
  int column;
  // Reads the named member of the record, so one entry checks its own field without a switch over
  // keys.
  const char* (*text)(const DeviceRecord&);
  bool (*present)(const DeviceRecord&);
};

// The lambdas capture nothing, so they convert to the plain function pointers the struct holds.
#define FIELD(key, value, column, member)                                 \
  FieldExpectation {                                                      \
    key, value, column, [](const DeviceRecord& r) -> const char* { return r.member.text; }, \
        [](const DeviceRecord& r) { return r.member.present; }            \
  }

// In announcement key order.
const FieldExpectation kFields[] = {
    FIELD("tc=", "tc-1", 18, tc),          FIELD("ip=", "10.0.0.7", 5, ip),
    FIELD("webport=", "8080", 6, webport), FIELD("mask=", "255.255.255.0", 7, mask),
    FIELD("gate=", "10.0.0.1", 8, gate),   FIELD("mac=", "001122334455", 9, mac),
    FIELD("host=", "desk-7", 3, host),     FIELD("model=", "P210", 1, model),
    FIELD("version=", "2.0.14", 2, version), FIELD("pcb=", "B3", 19, pcb),
    FIELD("rom=", "R1", 20, rom),          FIELD("logo=", "L0", 21, logo),
    FIELD("phone=", "N2", 22, phone),      FIELD("type=", "desk", 4, type),
    FIELD("uname=", "alice", 15, uname),   FIELD("svr=", "sip.example", 16, svr),
    FIELD("reg=", "1", 17, reg),           FIELD("tON=", "3600", 14, tON),
};
// Adding an announcement key without an entry here fails to compile, so the loops below never
// index past kFields.
static_assert(sizeof(kFields) / sizeof(kFields[0]) == kAnnouncementKeyCount);

TEST(DeviceRecord, EveryKeyFillsItsFieldAndReportsItsColumnInKeyOrder) {
  // Written in reverse key order: positional reading does not depend on it.
  std::string body;
  // The count-down form avoids unsigned underflow: with 18 keys the first index used is 17 and the
  // last is 0.
  for (size_t i = kAnnouncementKeyCount; i-- > 0;) body += std::string(kFields[i].key) + kFields[i].value + ";";
  DeviceRecord record;
  parse_announcement(body.c_str(), &record);

  std::vector<AnnouncementCell> cells;
  for_each_announcement_cell(record, [&](const AnnouncementCell& cell) { cells.push_back(cell); });
  ASSERT_EQ(cells.size(), kAnnouncementKeyCount);
  for (size_t i = 0; i < kAnnouncementKeyCount; ++i) {
    const FieldExpectation& f = kFields[i];
    SCOPED_TRACE(f.key);
    // Proves kFields is in kAnnouncementKeys order, so cells[i] and kFields[i] describe the same
    // key.
    EXPECT_STREQ(kAnnouncementKeys[i].key, f.key);
    EXPECT_TRUE(f.present(record));
    EXPECT_STREQ(f.text(record), f.value);
    EXPECT_TRUE(cells[i].present);
    EXPECT_STREQ(cells[i].text, f.value);
    EXPECT_EQ(cells[i].column, f.column);
  }
}

// Every value is 80 characters, longer than any limit, so the length of each cell shows exactly
// how much its field keeps; host, for example, keeps 32 of the 80.
TEST(DeviceRecord, EachFieldKeepsExactlyItsMaximum) {
  const std::pair<const char*, size_t> limits[] = {
      {"mac=", 16}, {"tc=", 12},  {"type=", 15}, {"ip=", 16},  {"webport=", 6}, {"mask=", 16},
      {"gate=", 16}, {"host=", 32}, {"model=", 16}, {"version=", 16}, {"pcb=", 4}, {"rom=", 4},
      {"logo=", 4}, {"phone=", 4}, {"uname=", 31}, {"svr=", 63}, {"reg=", 4}, {"tON=", 8},
  };
  std::string body;
  for (const auto& [key, limit] : limits) body += std::string(key) + std::string(80, 'v') + ";";
  DeviceRecord record;
  parse_announcement(body.c_str(), &record);
  for (size_t i = 0; i < kAnnouncementKeyCount; ++i) {
    const AnnouncementCell cell = announcement_cell(record, i);
    for (const auto& [key, limit] : limits) {
      // The limits are listed in a different order from the keys, so each one is matched to its
      // key by name.
      if (std::strcmp(key, kAnnouncementKeys[i].key) == 0) {
        EXPECT_EQ(std::strlen(cell.text), limit) << key;
      }
    }
  }
}

TEST(DeviceRecord, AnnouncementEdgeCases) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::pair<size_t, std::string>> expected;  // key index, value
  };
  const Case cases[] = {
      {"mac and ip", "mac=001122334455;ip=10.0.0.7;", {{1, "10.0.0.7"}, {5, "001122334455"}}},
      {"CR LF after the tag hides the first field", "\r\nmac=001122334455;ip=10.0.0.7;", {{1, "10.0.0.7"}}},
      {"unknown key skipped, last field without ';'",
       "ip=10.0.0.7;xyz=1;mask=255.255.255.0",
       {{1, "10.0.0.7"}, {3, "255.255.255.0"}}},
      {"40-character host keeps 32, next field read",
       "host=" + std::string(40, 'h') + ";model=P210;",
       {{6, std::string(32, 'h')}, {7, "P210"}}},
      {"no recognised field", "foo=1;bar=2;", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceRecord record;
    parse_announcement(c.body.c_str(), &record);
    // Every key is checked, not only the expected ones, so a stray field would fail as wrongly
    // present.
    for (size_t i = 0; i < kAnnouncementKeyCount; ++i) {
      const AnnouncementCell cell = announcement_cell(record, i);
      std::string want;
      bool want_present = false;
      for (const auto& [index, value] : c.expected) {
        if (index == i) {
          want = value;
          want_present = true;
        }
      }
      EXPECT_EQ(cell.present, want_present) << kAnnouncementKeys[i].key;
      EXPECT_EQ(std::string(cell.text), want) << kAnnouncementKeys[i].key;
    }
  }
}

// Reusing one record shows that a field from the first body, here host, does not survive into the
// second parse.
TEST(DeviceRecord, ParsingStartsFromAClearRecord) {
  DeviceRecord record;
  parse_announcement("mac=001122334455;host=first;", &record);
  parse_announcement("mac=001122334455;", &record);
  EXPECT_FALSE(record.host.present);
  EXPECT_STREQ(record.host.text, "");
  EXPECT_TRUE(record.mac.present);
}

}  // namespace
}  // namespace durori

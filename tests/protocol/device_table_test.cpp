#include "protocol/device_table.h"

#include "protocol/device_sort.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace durori {
namespace {

std::string cell(DeviceTable& t, int row, int column) { return t.list().cell_text(row, column); }

TEST(DeviceTable, AnnouncementsFileOneRowPerMac) {
  DeviceTable t;
  t.handle_announcement("mac=001122334455;ip=10.0.0.7;host=desk;model=T21;version=1.2;tON=99;");
  t.handle_announcement("mac=001122334455;ip=10.0.0.8;");  // omits host: keeps it
  ASSERT_EQ(t.list().row_count(), 1);
  EXPECT_EQ(cell(t, 0, kColIpAddr), "10.0.0.8");
  EXPECT_EQ(cell(t, 0, kColHost), "desk");
  EXPECT_EQ(cell(t, 0, kColModel), "T21");
  EXPECT_EQ(cell(t, 0, kColVer), "1.2");
  EXPECT_EQ(cell(t, 0, kColOnTime), "99");
  EXPECT_EQ(t.statistics_countdown().load(), kStatisticsCountdownStart);

  t.handle_announcement("mac=00112233445A;ip=10.0.0.9;");
  t.handle_announcement("mac=00112233445a;ip=10.0.0.10;");  // other letter case: own row
  EXPECT_EQ(t.list().row_count(), 3);
  EXPECT_EQ(t.find_row("00112233445a"), 2);

  // Without "mac=" the row with the empty mac cell is filled, made the first time.
  t.handle_announcement("ip=10.0.0.20;");
  t.handle_announcement("\r\nip=10.0.0.21;host=x;");  // the first field hidden by the line end
  ASSERT_EQ(t.list().row_count(), 4);
  EXPECT_EQ(cell(t, 3, kColMac), "");
  EXPECT_EQ(cell(t, 3, kColIpAddr), "10.0.0.20");
  EXPECT_EQ(cell(t, 3, kColHost), "x");
}

TEST(DeviceTable, EveryFieldGoesToItsColumn) {
  DeviceTable t;
  t.handle_announcement(
      "tc=1;ip=2;webport=3;mask=4;gate=5;mac=6;host=7;model=8;version=9;pcb=10;rom=11;logo=12;"
      "phone=13;type=14;uname=15;svr=16;reg=17;tON=18;");
  struct { int column; const char* text; } expected[] = {
      {kColTc, "1"},      {kColIpAddr, "2"}, {kColWebPort, "3"}, {kColMask, "4"},  {kColGate, "5"},
      {kColMac, "6"},     {kColHost, "7"},   {kColModel, "8"},   {kColVer, "9"},   {kColPcb, "10"},
      {kColRom, "11"},    {kColLogo, "12"},  {kColPn, "13"},     {kColType, "14"}, {kColUname, "15"},
      {kColServer, "16"}, {kColReg, "17"},   {kColOnTime, "18"},
  };
  for (const auto& e : expected) EXPECT_EQ(cell(t, 0, e.column), e.text) << e.column;
  for (int column : {kColCheck, kColGzfVer, kColGzFile, kColGzfLen, kColNotify, kColTseq, kColRseq, kColTudf, kColSudf}) {
    EXPECT_EQ(cell(t, 0, column), "") << column;
  }
}

TEST(DeviceTable, ANewPhoneAtTheCapPushesOutRowZero) {
  DeviceTable t;
  for (int i = 0; i < 1024; ++i) t.handle_announcement(("mac=" + std::to_string(100000000000 + i) + ";").c_str());
  t.handle_announcement("mac=999999999999;");
  EXPECT_EQ(t.list().row_count(), 1024);
  EXPECT_EQ(cell(t, 0, kColMac), "100000000001");
  EXPECT_EQ(cell(t, 1023, kColMac), "999999999999");
}

// A stand-in for the firmware match: the file is named after the device's
// pcb, and its size text tells which call produced it.
class FakeMatch {
 public:
  explicit FakeMatch(DeviceTable& table, bool ever_fits = true) : table_(table), ever_fits_(ever_fits) {}

  DeviceMatch match() {
    DeviceMatch m;
    m.prepare = [this](const MatchInputs& inputs) {
      prepared_for.push_back(inputs.pcb);
      if (table_.list().held_by_this_thread()) ++prepared_under_lock;
      MatchCells cells;
      std::snprintf(cells.file, sizeof cells.file, "f-%.40s", inputs.pcb);
      std::snprintf(cells.length, sizeof cells.length, "read-%.8s", inputs.pcb);
      std::snprintf(cells.version, sizeof cells.version, "9");
      cells.checked = true;
      return cells;
    };
    m.settle = [this](const MatchInputs& inputs, const MatchCells& prepared, MatchCells* out) {
      if (!table_.list().held_by_this_thread()) ++settled_outside_lock;
      *out = MatchCells{};
      std::snprintf(out->file, sizeof out->file, "f-%.40s", inputs.pcb);
      std::snprintf(out->version, sizeof out->version, "9");
      out->checked = true;
      const bool fits = ever_fits_ && std::strcmp(out->file, prepared.file) == 0;
      std::snprintf(out->length, sizeof out->length, "%s", fits ? prepared.length : "noted");
      return fits;
    };
    return m;
  }

  std::vector<std::string> prepared_for;  // the pcb of each prepare
  int prepared_under_lock = 0;
  int settled_outside_lock = 0;

 private:
  DeviceTable& table_;
  bool ever_fits_;
};

// The match is prepared outside the table's lock from the values the row
// will hold and settled under it; when the row holds values the
// announcement did not carry, it is prepared again for those.
TEST(DeviceTable, TheFirmwareMatchIsPreparedOutsideTheLockAndFiledWithTheRow) {
  const struct {
    const char* label;
    const char* announcement;
    std::vector<std::string> prepared_for;
    const char* file;
    const char* length;
  } steps[] = {
      {"a new phone", "mac=AAAAAAAAAAAA;pcb=P1;version=1;", {"P1"}, "f-P1", "read-P1"},
      {"the same values again", "mac=AAAAAAAAAAAA;pcb=P1;", {"P1"}, "f-P1", "read-P1"},
      {"pcb left out: the row's own", "mac=AAAAAAAAAAAA;version=2;", {"", "P1"}, "f-P1", "read-P1"},
      {"a new phone without pcb", "mac=BBBBBBBBBBBB;", {""}, "f-", "read-"},
      {"a new pcb", "mac=AAAAAAAAAAAA;pcb=P2;", {"P2"}, "f-P2", "read-P2"},
  };
  DeviceTable t;
  FakeMatch fake(t);
  t.set_match(fake.match());
  for (const auto& step : steps) {
    fake.prepared_for.clear();
    t.handle_announcement(step.announcement);
    const int row = t.find_row(step.announcement[4] == 'A' ? "AAAAAAAAAAAA" : "BBBBBBBBBBBB");
    ASSERT_GE(row, 0) << step.label;
    EXPECT_EQ(fake.prepared_for, step.prepared_for) << step.label;
    EXPECT_EQ(cell(t, row, kColGzFile), step.file) << step.label;
    EXPECT_EQ(cell(t, row, kColGzfLen), step.length) << step.label;
    EXPECT_EQ(cell(t, row, kColGzfVer), "9") << step.label;
    EXPECT_TRUE(t.list().is_checked(row)) << step.label;
  }
  EXPECT_EQ(fake.prepared_under_lock, 0);
  EXPECT_EQ(fake.settled_outside_lock, 0);
  EXPECT_EQ(t.list().row_count(), 2);
}

// While updates are verified the tick is the user's: an announcement that
// changes neither the row's version nor its matched file (here named after
// the pcb) leaves it; any other announcement, or any at all once no update
// runs, takes the match's tick (the fake match always ticks).
TEST(DeviceTable, WhileTicksAreKeptOnlyAChangedVersionOrFileRetakesTheMatch) {
  const struct {
    const char* label;
    bool keeping;
    const char* announcement;
    bool checked_after;
  } cases[] = {
      {"the same version and file", true, "mac=AAAAAAAAAAAA;pcb=P1;version=1;", false},
      {"no version carried: the row's", true, "mac=AAAAAAAAAAAA;", false},
      {"a new version", true, "mac=AAAAAAAAAAAA;version=2;", true},
      {"a new file", true, "mac=AAAAAAAAAAAA;pcb=P2;", true},
      {"no update runs", false, "mac=AAAAAAAAAAAA;pcb=P1;version=1;", true},
  };
  for (const auto& c : cases) {
    DeviceTable t;
    FakeMatch fake(t);
    t.set_match(fake.match());
    bool keeping = false;
    DeviceTable::ReplyHooks hooks;
    hooks.keeps_ticks = [&] { return keeping; };
    t.set_reply_hooks(hooks);
    t.handle_announcement("mac=AAAAAAAAAAAA;pcb=P1;version=1;");
    ASSERT_TRUE(t.list().is_checked(0));
    t.list().set_check(0, false);  // the user unticks it
    keeping = c.keeping;
    t.handle_announcement(c.announcement);
    EXPECT_EQ(t.list().is_checked(0), c.checked_after) << c.label;
    // A new phone's row takes the match's tick whatever runs.
    t.handle_announcement("mac=BBBBBBBBBBBB;pcb=P1;version=1;");
    EXPECT_TRUE(t.list().is_checked(t.find_row("BBBBBBBBBBBB"))) << c.label;
  }
}

TEST(DeviceTable, AMatchThatNeverFitsIsFiledWithTheNotedSizeAfterThreeAttempts) {
  DeviceTable t;
  FakeMatch fake(t, /*ever_fits=*/false);
  t.set_match(fake.match());
  t.handle_announcement("mac=AAAAAAAAAAAA;pcb=P1;");
  EXPECT_EQ(fake.prepared_for, (std::vector<std::string>{"P1", "P1", "P1"}));
  ASSERT_EQ(t.list().row_count(), 1);
  EXPECT_EQ(cell(t, 0, kColPcb), "P1");
  EXPECT_EQ(cell(t, 0, kColGzfLen), "noted");
}

// Rows are found by MAC (through the table's index) wherever they stand:
// after a sort, after the cap pushed rows out, after a Clear, and for the
// one row with an empty MAC.
TEST(DeviceTable, RowsAreFoundByMacThroughSortsTheCapAndClear) {
  DeviceTable t;
  auto mac = [](int i) { return std::to_string(100000000000 + i); };
  for (int i = 0; i < 1024; ++i) t.handle_announcement(("mac=" + mac(i) + ";ip=10.0." + std::to_string(i % 7) + ".1;").c_str());
  t.handle_announcement("ip=10.9.9.9;");  // the empty MAC: a new row at the cap, row 0 goes
  EXPECT_EQ(t.find_row(mac(0)), -1);
  EXPECT_EQ(t.find_row(""), 1023);
  sort_devices_by_column(t, kColIpAddr);
  for (int i : {1, 2, 500, 1023}) {
    const int row = t.find_row(mac(i));
    ASSERT_GE(row, 0) << i;
    EXPECT_EQ(cell(t, row, kColMac), mac(i));
    t.handle_acknowledgement(("[LDX-PT]mac=" + mac(i) + ";seq=" + std::to_string(i) + ";msg=m" + std::to_string(i) + ";").c_str());
    EXPECT_EQ(cell(t, row, kColRseq), std::to_string(i));
    t.set_download_progress(mac(i), i, 1);
    EXPECT_EQ(cell(t, row, kColNotify), std::to_string(i + 1));
  }
  EXPECT_EQ(cell(t, t.find_row(""), kColIpAddr), "10.9.9.9");
  t.handle_announcement(("mac=" + mac(2000) + ";").c_str());  // pushes out the sorted list's row 0
  EXPECT_EQ(t.list().row_count(), 1024);
  EXPECT_EQ(t.find_row(mac(2000)), 1023);
  t.clear();
  EXPECT_EQ(t.find_row(mac(1)), -1);
  EXPECT_EQ(t.find_row(""), -1);
  t.handle_announcement(("mac=" + mac(1) + ";").c_str());
  EXPECT_EQ(t.find_row(mac(1)), 0);
}

TEST(DeviceTable, Acknowledgements) {
  struct Case {
    const char* datagram;
    const char* notify;  // nullptr: the row is left alone
    const char* rseq;
  } cases[] = {
      {"[LDX-PT]mac=001122334455;seq=12;ack=1;msg=done;", "done", "12"},
      {"[LDX-PT]msg=ok;seq=-7;mac=001122334455;", "ok", "-7"},  // any field order
      {"[LDX-PT]mac=001122334455;seq=3;", "", "3"},             // no msg: empty text
      {"[LDX-PT]mac=0011223344;seq=12;msg=short;", nullptr, nullptr},  // 10-character MAC
      {"[LDX-PT]mac=001122334455;msg=noseq;", nullptr, nullptr},
      {"[LDX-PT]mac=AABBCCDDEEFF;seq=1;msg=unknown;", nullptr, nullptr},  // no row
  };
  for (const Case& c : cases) {
    DeviceTable t;
    t.handle_announcement("mac=001122334455;");
    t.list().set_cell(0, kColNotify, "before");
    t.list().set_cell(0, kColRseq, "before");
    t.handle_acknowledgement(c.datagram);
    EXPECT_EQ(cell(t, 0, kColNotify), c.notify ? c.notify : "before") << c.datagram;
    EXPECT_EQ(cell(t, 0, kColRseq), c.rseq ? c.rseq : "before") << c.datagram;
    EXPECT_EQ(t.list().row_count(), 1);
  }
}

TEST(DeviceTable, DownloadProgressIsTheRequestedEnd) {
  DeviceTable t;
  t.handle_announcement("mac=001122334455;");
  t.set_download_progress("001122334455", 0, 512);
  EXPECT_EQ(cell(t, 0, kColNotify), "512");
  t.set_download_progress("001122334455", 2147483647, 1);  // wraps like a 32-bit counter
  EXPECT_EQ(cell(t, 0, kColNotify), "-2147483648");
  t.set_download_progress("00112233445", 1, 1);  // no such row
  EXPECT_EQ(cell(t, 0, kColNotify), "-2147483648");
}

TEST(DeviceTable, ReplyHooksHearRepliesAndMayKeepTheNotifyCell) {
  DeviceTable t;
  std::vector<std::string> heard;
  bool keep = false;
  DeviceTable::ReplyHooks hooks;
  hooks.announced = [&](std::string_view mac, const char* version, bool new_row) {
    heard.push_back("announced " + std::string(mac) + " " + (version ? version : "-") + (new_row ? " new" : ""));
  };
  hooks.acknowledged = [&](std::string_view mac, int seq) {
    heard.push_back("acknowledged " + std::string(mac) + " " + std::to_string(seq));
  };
  std::vector<std::string> asked;
  hooks.keeps_notify = [&](std::string_view mac, std::optional<int> seq) {
    asked.push_back(std::string(mac) + " " + (seq ? std::to_string(*seq) : "progress"));
    return keep;
  };
  t.set_reply_hooks(hooks);

  t.handle_announcement("mac=001122334455;version=1.2;");
  t.handle_announcement("mac=001122334455;");
  t.handle_acknowledgement("[LDX-PT]mac=001122334455;seq=4;msg=ok;");
  t.handle_acknowledgement("[LDX-PT]mac=AABBCCDDEEFF;seq=5;msg=ok;");  // no row: heard all the same
  t.handle_acknowledgement("[LDX-PT]mac=0011;seq=5;");                 // refused: not heard
  const std::vector<std::string> expected = {"announced 001122334455 1.2 new", "announced 001122334455 -",
                                             "acknowledged 001122334455 4", "acknowledged AABBCCDDEEFF 5"};
  EXPECT_EQ(heard, expected);

  keep = true;
  t.list().set_cell(0, kColNotify, "updated to 2.0");
  t.handle_acknowledgement("[LDX-PT]mac=001122334455;seq=6;msg=late;");
  t.set_download_progress("001122334455", 0, 512);
  EXPECT_EQ(cell(t, 0, kColNotify), "updated to 2.0");
  EXPECT_EQ(cell(t, 0, kColRseq), "6");  // the seq is filed as always
  EXPECT_EQ(asked, (std::vector<std::string>{"001122334455 4", "001122334455 6", "001122334455 progress"}));
}

TEST(DeviceTable, TotalsAndClear) {
  DeviceTable t;
  t.handle_announcement("mac=000000000001;model=A;");
  t.handle_announcement("mac=000000000002;model=B;");
  t.handle_announcement("mac=000000000003;model=A;");
  t.handle_announcement("mac=000000000004;");  // no model: not tallied
  DeviceTotals totals = t.compute_totals();
  EXPECT_EQ(totals.total_text, "Total:4");
  EXPECT_EQ(totals.tally_text, "A:2 B:1 ");

  t.statistics_countdown().store(0);
  t.clear();
  EXPECT_EQ(t.list().row_count(), 0);
  EXPECT_EQ(t.statistics_countdown().load(), kStatisticsCountdownStart);
  totals = t.compute_totals();
  EXPECT_EQ(totals.total_text, "Total:0");
  EXPECT_EQ(totals.tally_text, "");
}

TEST(DeviceTable, TheTallyCountsAtMost31Models) {
  DeviceTable t;
  for (int i = 0; i < 40; ++i) {
    t.handle_announcement(("mac=" + std::to_string(100000000000 + i) + ";model=M" + std::to_string(i) + ";").c_str());
  }
  DeviceTotals totals = t.compute_totals();
  EXPECT_EQ(totals.total_text, "Total:40");
  EXPECT_NE(totals.tally_text.find("M30:1 "), std::string::npos);
  EXPECT_EQ(totals.tally_text.find("M31:"), std::string::npos);
}

}  // namespace
}  // namespace durori

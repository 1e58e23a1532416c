#include "protocol/device_table.h"

#include <gtest/gtest.h>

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

TEST(DeviceTable, MatchHookRunsForTheAnnouncedRow) {
  DeviceTable t;
  std::vector<int> matched;
  t.set_match_hook([&](ListRows& rows, int row) {
    matched.push_back(row);
    rows.set_cell(row, kColGzFile, "x.gzf");
    rows.set_check(row, true);
  });
  t.handle_announcement("mac=AAAAAAAAAAAA;");
  t.handle_announcement("mac=BBBBBBBBBBBB;");
  t.handle_announcement("mac=AAAAAAAAAAAA;");
  EXPECT_EQ(matched, (std::vector<int>{0, 1, 0}));
  EXPECT_TRUE(t.list().is_checked(1));
  EXPECT_EQ(cell(t, 1, kColGzFile), "x.gzf");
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
  hooks.keeps_notify = [&](std::string_view) { return keep; };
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

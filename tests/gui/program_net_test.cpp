// The real program `durori`, started offscreen from a folder of the test's
// own, on a private network with the simulated fleet. It is watched and
// steered through its test hook (DURORI_TEST_HOOK_DIR: a state file written
// after every tick, a command file read after every tick): rows appear, the
// totals reach the status bar, " Update* " runs the update with its progress
// up to 100 % and on to "updated to X" with its tick, and after it closes the
// INI file holds exactly the keys of a first run. A second start of the
// same program file ends at once with 183 while the first runs on; a copy in
// another folder runs beside it. SIGTERM, SIGINT and SIGHUP end it as
// File/Exit does (an open About box closed first), with exit code 0 and
// everything written.
#include "base/ini.h"
#include "fleet_plan.h"
#include "program_copy.h"
#include "gui_test_support.h"
#include "headless_runtime.h"

#include <QElapsedTimer>
#include <QProcess>

#include <csignal>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

namespace durori {
namespace {

using namespace std::chrono_literals;
using testing::ProgramCopy;
using testing::ProgramState;
using testing::run_events_until;

class ProgramNet : public ::testing::Test {
 protected:
  void SetUp() override {
    DURORI_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(testing::file_exists(testing::durori_program()));
  }
  void TearDown() override { testing::stop_fleet(phones_); }

  testing::TempDir dir_;
  QProcess phones_;
};

TEST_F(ProgramNet, ShowsTheFleetRunsAnUpdateAndLeavesTheFirstRunKeys) {
  if (testing::phonesim_program().empty()) GTEST_SKIP() << "durori-phonesim is not built";
  ProgramCopy copy(dir_.dir() + "a/");
  testing::write_fleet_firmware(copy.firmware_dir(), 2 * 1024 * 1024);
  copy.start();
  ASSERT_TRUE(copy.process().waitForStarted(5000));
  ASSERT_TRUE(copy.wait_for([](const ProgramState& s) { return s.started; }, 10s));
  EXPECT_EQ(copy.state().firmware_rows, testing::kFleetFirmwareFiles);
  EXPECT_EQ(copy.state().status[1], "10.231.0.1");

  ASSERT_TRUE(testing::start_fleet(phones_, dir_.dir(), copy.firmware_dir(), dir_.file("report.json"),
                                   testing::kFleetPhones, {"--reboot-ms", "2000"}));
  copy.command("press Durori");  // a scan, which the phones answer
  ASSERT_TRUE(copy.wait_for(
      [](const ProgramState& s) { return s.rows == testing::kFleetPhones && s.status_text(2) == "Total:12"; }, 10s))
      << copy.state().rows << " rows, " << copy.state().status_text(2);
  EXPECT_EQ(copy.state().checked_rows(), testing::kFleetOlderPhones);
  EXPECT_FALSE(copy.state().status[0].empty());  // the clock

  copy.command("press Update*");
  bool progress_seen = false;
  ASSERT_TRUE(copy.wait_for(
      [](const ProgramState& s) { return s.rows_showing("100 %") == testing::kFleetOlderPhones; }, 60s,
      [&](const ProgramState& s) {
        for (const ProgramState::Row& r : s.row_list) {
          if (r.notify.size() >= 3 && r.notify.substr(r.notify.size() - 2) == " %" && r.notify != "100 %") {
            progress_seen = true;
          }
        }
      }))
      << copy.state().rows_showing("100 %") << " rows at 100 %";
  EXPECT_TRUE(progress_seen) << "no download was seen under way";
  // After their reboot the phones announce the new version to the automatic
  // scans, and each row shows its outcome with the tick.
  EXPECT_TRUE(copy.wait_for(
      [](const ProgramState& s) { return s.rows_updated() == testing::kFleetOlderPhones; }, 30s))
      << copy.state().rows_updated() << " rows updated";
  EXPECT_TRUE(copy.wait_for([](const ProgramState& s) { return s.checked_rows() == 0; }, 5s));

  EXPECT_EQ(copy.close(), 0);

  // Exactly the keys a first run without user action leaves.
  std::vector<std::pair<std::string, std::vector<std::string>>> found;
  for (const IniSection& section : ini_parse(testing::read_file(copy.ini_path()))) {
    if (section.name.empty() && section.keys.empty()) continue;
    std::vector<std::string> keys;
    for (const IniKey& key : section.keys) keys.push_back(key.name);
    found.emplace_back(section.name, keys);
  }
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"LogFile", {"event", "sip"}},
      {"Local", {"IP", "Port"}},
      {"LogListView", {"*", "DateTime", "Event", "Remark"}},
      {"StatusListView", {"*", "Model", "Ver", "host", "Type", "IP addr", "WebPort", "mask", "gate", "mac",
                          "gzfver", "gzfile", "gzflen", "notify", "on time", "uname", "server", "reg", "tc",
                          "pcb", "rom", "logo", "pn", "tseq", "rseq", "tudf", "sudf"}},
      {"FirmwareListView", {"*", "Version", "gzfile", "len", "crc32", "sys", "logo", "pcb", "rom", "pn"}},
      {"SetListView", {"*", "Item", "Data"}},
      {"Window", {"Xpos", "Ypos", "Width", "Height"}},
  };
  EXPECT_EQ(found, expected);
  const std::string ini = copy.ini_path();
  EXPECT_EQ(ini_get_string(ini, "LogFile", "event", "", 8), "0");
  EXPECT_EQ(ini_get_string(ini, "LogFile", "sip", "", 8), "0");
  EXPECT_EQ(ini_get_string(ini, "Local", "IP", "", 8), "0");
  EXPECT_EQ(ini_get_string(ini, "Local", "Port", "", 8), "0");
  EXPECT_EQ(ini_get_int(ini, "StatusListView", "gzfile", -1), 160);
  EXPECT_EQ(ini_get_int(ini, "StatusListView", "pcb", -1), 0);
  EXPECT_EQ(ini_get_int(ini, "Window", "Xpos", -1), 100);
  EXPECT_EQ(ini_get_int(ini, "Window", "Ypos", -1), 100);
  EXPECT_EQ(ini_get_int(ini, "Window", "Width", -1), 480);
  EXPECT_EQ(ini_get_int(ini, "Window", "Height", -1), 360);
}

TEST_F(ProgramNet, ASecondStartOfTheSameFileEndsAt183AndACopyElsewhereRuns) {
  ProgramCopy first(dir_.dir() + "a/");
  first.start();
  ASSERT_TRUE(first.wait_for([](const ProgramState& s) { return s.started; }, 10s));

  QProcess second;
  QElapsedTimer clock;
  clock.start();
  first.start(second, dir_.dir() + "second-hook");
  ASSERT_TRUE(second.waitForFinished(5000));
  EXPECT_LT(clock.elapsed(), 3000);
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 183);
  EXPECT_FALSE(testing::file_exists(dir_.dir() + "second-hook"));  // it made no window

  // The first runs on.
  const long tick = first.state().tick;
  EXPECT_TRUE(first.wait_for([tick](const ProgramState& s) { return s.tick >= tick + 5; }, 3s));
  EXPECT_EQ(first.process().state(), QProcess::Running);

  ProgramCopy other(dir_.dir() + "b/");
  other.start();
  ASSERT_TRUE(other.wait_for([](const ProgramState& s) { return s.started; }, 10s));
  EXPECT_TRUE(testing::file_exists(other.ini_path()));

  EXPECT_EQ(other.close(), 0);
  EXPECT_EQ(first.close(), 0);
}

TEST_F(ProgramNet, TerminationSignalsEndTheRunAsFileExitDoes) {
  struct Case {
    int signal_number;
    const char* name;
    bool about_open;  // the About box is open when the signal comes
  } cases[] = {{SIGTERM, "SIGTERM", true}, {SIGINT, "SIGINT", false}, {SIGHUP, "SIGHUP", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramCopy copy(dir_.dir() + c.name + "/");
    testing::write_file(copy.ini_path(), "[LogFile]\nevent=1\nsip=1\n");
    copy.start();
    ASSERT_TRUE(copy.wait_for([](const ProgramState& s) { return s.started; }, 10s));

    copy.command("width status 2 77");  // as a drag of the "Ver" header would
    const long tick = copy.state().tick;
    ASSERT_TRUE(copy.wait_for([tick](const ProgramState& s) { return s.tick >= tick + 2; }, 3s));
    if (c.about_open) {
      copy.command("about");
      ASSERT_TRUE(copy.wait_for([](const ProgramState& s) { return s.modal; }, 3s));
    }

    EXPECT_EQ(copy.end_with(c.signal_number), 0);

    const std::string ini = copy.ini_path();
    EXPECT_EQ(ini_get_int(ini, "StatusListView", "Ver", -1), 77);
    EXPECT_EQ(ini_get_int(ini, "LogListView", "Event", -1), 460);
    EXPECT_EQ(ini_get_int(ini, "Window", "Xpos", -1), 100);
    EXPECT_EQ(ini_get_int(ini, "Window", "Ypos", -1), 100);
    EXPECT_EQ(ini_get_int(ini, "Window", "Width", -1), 480);
    EXPECT_EQ(ini_get_int(ini, "Window", "Height", -1), 360);
    EXPECT_EQ(copy.files_starting("log_").size(), 1u);
    const std::vector<std::string> sip = copy.files_starting("sip_");
    ASSERT_EQ(sip.size(), 1u);
    EXPECT_NE(testing::read_file(sip[0]).find("scan end."), std::string::npos);
  }
}

}  // namespace
}  // namespace durori

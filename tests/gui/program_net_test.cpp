// The real program `durori`, started offscreen from a folder of the test's
// own, on a private network with the simulated fleet. It is watched and
// steered through its test hook (DURORI_TEST_HOOK_DIR: a state file written
// after every tick, a command file read after every tick): rows appear, the
// totals reach the status bar, " Update* " runs the update with its progress
// up to 100 % and on to "updated to X" with its tick, and after it closes the
// INI file holds exactly the keys of a first run. A second start of the
// same program file ends at once with 183 while the first runs on; a copy in
// another folder runs beside it.
#include "base/ini.h"
#include "fleet_plan.h"
#include "gui_test_support.h"
#include "headless_runtime.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

namespace durori {
namespace {

using namespace std::chrono_literals;
using testing::run_events_until;

// What the program's state file says.
struct ProgramState {
  long tick = -1;
  bool started = false;
  std::map<int, std::string> status;
  int rows = -1;
  struct Row {
    std::string mac;
    bool checked = false;
    std::string version;
    std::string notify;  // as drawn: "42 %" or the cell's text
    std::string mark;    // "ok", "failed" or empty
  };
  std::vector<Row> row_list;
  int firmware_rows = -1;

  int rows_showing(const std::string& notify) const {
    int n = 0;
    for (const Row& r : row_list) n += r.notify == notify ? 1 : 0;
    return n;
  }
  std::string status_text(int part) const {
    auto it = status.find(part);
    return it != status.end() ? it->second : std::string();
  }
  int checked_rows() const {
    int n = 0;
    for (const Row& r : row_list) n += r.checked ? 1 : 0;
    return n;
  }
  // Rows that show "updated to <their version now>" with the tick mark.
  int rows_updated() const {
    int n = 0;
    for (const Row& r : row_list) n += r.notify == "updated to " + r.version && r.mark == "ok" ? 1 : 0;
    return n;
  }
};

ProgramState parse_state(const std::string& text) {
  ProgramState state;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "tick") {
      words >> state.tick;
    } else if (word == "started") {
      int v = 0;
      words >> v;
      state.started = v == 1;
    } else if (word == "status") {
      int part = -1;
      words >> part;
      std::string rest;
      std::getline(words, rest);
      state.status[part] = rest.empty() ? rest : rest.substr(1);
    } else if (word == "rows") {
      words >> state.rows;
    } else if (word == "firmware_rows") {
      words >> state.firmware_rows;
    } else if (word == "row") {
      std::string rest = line.substr(4);
      std::vector<std::string> fields;
      std::istringstream cells(rest);
      std::string cell;
      while (std::getline(cells, cell, '\t')) fields.push_back(cell);
      fields.resize(5);
      state.row_list.push_back({fields[0], fields[1] == "1", fields[2], fields[3], fields[4]});
    }
  }
  return state;
}

// One copy of the program in a folder of its own, with its hook folder.
class ProgramCopy {
 public:
  explicit ProgramCopy(const std::string& folder) : folder_(folder) {
    std::filesystem::create_directories(folder_ + "gzf");
    std::filesystem::copy_file(testing::durori_program(), program(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  ~ProgramCopy() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(3000);
    }
  }

  std::string program() const { return folder_ + "durori"; }
  std::string ini_path() const { return folder_ + "durori.ini"; }
  std::string firmware_dir() const { return folder_ + "gzf/"; }
  std::string hook_dir() const { return folder_ + "hook"; }
  QProcess& process() { return process_; }

  void start(QProcess& process, const std::string& hook_dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DURORI_TEST_HOOK_DIR", QString::fromStdString(hook_dir));
    process.setProcessEnvironment(env);
    process.setProgram(QString::fromStdString(program()));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
  }
  void start() { start(process_, hook_dir()); }

  ProgramState state() const {
    const std::string path = hook_dir() + "/state";
    return testing::file_exists(path) ? parse_state(testing::read_file(path)) : ProgramState{};
  }
  // Waits until the state satisfies pred, collecting every state seen.
  bool wait_for(const std::function<bool(const ProgramState&)>& pred, std::chrono::milliseconds limit,
                const std::function<void(const ProgramState&)>& seen = {}) {
    return run_events_until(
        [&] {
          const ProgramState s = state();
          if (seen) seen(s);
          return pred(s);
        },
        limit);
  }
  void command(const std::string& line) {
    const std::string path = hook_dir() + "/commands";
    testing::write_file(path + ".part", line + "\n");
    std::filesystem::rename(path + ".part", path);
  }
  // Closes the program through its window; its exit code, or -1 when it did not end.
  int close() {
    command("close");
    if (!process_.waitForFinished(10000)) return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }

 private:
  std::string folder_;
  QProcess process_;
};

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

}  // namespace
}  // namespace durori

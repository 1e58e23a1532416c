// Update outcomes end to end: the headless runtime against simulated phones
// that reboot for 5 s after a good download, with short verification and
// stall times in the INI file. Twenty phones all end "updated to X" and keep
// it through a Clear; a fault plan (never acknowledges, stalls at 30 %,
// comes back on the old version, never comes back) ends with exactly those
// four failed with their reasons; single "Update" orders end on their own
// and a stop makes an open one "interrupted". The summary line is checked
// byte for byte, and no phone is ever "updated" unless it announces the
// file's version.
#include "headless_runtime.h"
#include "base/ini.h"
#include "log/event_log.h"
#include "phonesim_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace durori {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::HeadlessRuntime;
using testing::PhonesimProcess;
using testing::wait_until;

constexpr char kIni[] = "[Update]\r\nVerifySeconds=20\r\nStallSeconds=4\r\n";
constexpr int kBlock = 1024;
constexpr int kFileBlocks = 100;  // so that 30 blocks are 30 %
constexpr char kTarget[] = "2.0.1";
constexpr char kOld[] = "1.9.0";

std::string fleet_mac(int index) {
  char text[13];
  std::snprintf(text, sizeof text, "%012llX", 0x0A1B2C000001ull + static_cast<unsigned>(index));
  return text;
}

std::vector<std::string> logged_events() {
  std::vector<std::string> events;
  ListTable& log = event_log().list();
  for (int row = 0; row < log.row_count(); ++row) events.push_back(log.cell_text(row, kLogColumnEvent));
  return events;
}

std::vector<std::string> summary_lines() {
  std::vector<std::string> lines;
  for (const std::string& event : logged_events()) {
    if (event.rfind("update: ", 0) == 0) lines.push_back(event);
  }
  return lines;
}

class UpdateOutcomeE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    DURORI_REQUIRE_PRIVATE_NETWORK();
    lab_ = std::make_unique<HeadlessRuntime>(kIni);
    std::string image = std::string("[PT-GZF]version:") + kTarget + "\r\npcb:A1\r\nrom:R1\r\nline:2\r\nlogo:0\r\n\r\n";
    for (size_t i = image.size(); i < kFileBlocks * kBlock; ++i) image.push_back(static_cast<char>(i * 13 + (i >> 7)));
    testing::write_file(lab_->firmware_dir() + "T21-2.0.1.gzf", image);
  }
  void TearDown() override {
    if (lab_) lab_->stop();
  }

  // Starts the phones (older firmware, 5 s reboot), then the tool, and waits for every row.
  void start(int phones, std::vector<std::string> extra = {}, const char* reboot_ms = "5000") {
    std::vector<std::string> options{"--phones", std::to_string(phones), "--version", kOld, "--reboot-ms", reboot_ms,
                                     "--block", std::to_string(kBlock), "--firmware-dir", lab_->firmware_dir()};
    options.insert(options.end(), extra.begin(), extra.end());
    fleet_ = std::make_unique<PhonesimProcess>(options);
    ASSERT_TRUE(fleet_->wait_ready());
    lab_->start_ticking();
    ASSERT_TRUE(lab_->wait_started());
    ASSERT_TRUE(wait_until([&] { return rows() == phones; }, 5s)) << rows();
  }
  // Runs an update of every ticked phone and waits until its job is over.
  int update_all(std::chrono::seconds limit) {
    const int before = outcomes().latest_job();
    held()->request_job(kCmdUpdateAll);
    EXPECT_TRUE(wait_until([&] { return outcomes().latest_job() > before; }, 3s));
    const int job = outcomes().latest_job();
    EXPECT_TRUE(wait_until([&] { return outcomes().job_finished(job); }, limit));
    // The summary line is logged by the tick after the last outcome.
    EXPECT_TRUE(wait_until([&] { return !summary_lines().empty(); }, 2s));
    return job;
  }

  Runtime& runtime() { return lab_->runtime(); }
  HeadlessRuntime::Held held() { return lab_->held(); }
  UpdateOutcomes& outcomes() { return runtime().updates().outcomes(); }
  int rows() { return runtime().devices().list().row_count(); }
  std::string cell(const std::string& mac, int column) {
    const int row = runtime().devices().find_row(mac);
    return row < 0 ? "<no row>" : runtime().devices().list().cell_text(row, column);
  }
  std::string outcome(int index) {
    const auto phone = outcomes().phone(fleet_mac(index));
    return phone ? phone->outcome : "<not followed>";
  }
  // No phone is "updated" unless it now announces the file's version.
  void expect_no_false_success(const json& report) {
    for (const json& phone : report["phones"]) {
      const auto followed = outcomes().phone(phone.value("mac", ""));
      if (followed && followed->updated()) {
        EXPECT_EQ(phone.value("version", ""), kTarget) << phone.dump();
        EXPECT_EQ(followed->outcome, std::string("updated to ") + kTarget);
      }
    }
  }

  std::unique_ptr<HeadlessRuntime> lab_;
  std::unique_ptr<PhonesimProcess> fleet_;
};

TEST_F(UpdateOutcomeE2e, TwentyPhonesAllEndUpdatedAndKeepItThroughAClear) {
  start(20);
  const int job = update_all(60s);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(outcome(i), "updated to 2.0.1") << i;
    EXPECT_EQ(cell(fleet_mac(i), kColNotify), "updated to 2.0.1") << i;
    EXPECT_EQ(cell(fleet_mac(i), kColVer), kTarget) << i;  // the automatic scans brought the new version in
  }
  EXPECT_EQ(outcomes().job_phones(job).size(), 20u);
  EXPECT_EQ(summary_lines(), std::vector<std::string>{"update: 20 updated, 0 failed\n"});
  // The automatic scans write no scan lines: only the start-up scan's end is there.
  const std::vector<std::string> events = logged_events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "scan end.\n"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "scan device...\n"), 0);

  // Clear, then a scan: the rows come back with their outcomes. (A scan
  // asked for while the last automatic scan still runs would take that
  // scan over, whose requests left before the Clear.)
  ASSERT_TRUE(wait_until([&] { return runtime().endpoint().scan_step.load() >= 6; }, 2s));
  held()->clear();
  ASSERT_TRUE(held()->start_scan());
  ASSERT_TRUE(wait_until([&] { return rows() == 20; }, 5s)) << rows();
  EXPECT_TRUE(wait_until(
      [&] {
        for (int i = 0; i < 20; ++i) {
          if (cell(fleet_mac(i), kColNotify) != "updated to 2.0.1") return false;
        }
        return true;
      },
      2s));

  const json report = fleet_->stop_and_report();
  ASSERT_TRUE(report.contains("phones"));
  EXPECT_EQ(report["totals"]["updates_identical"], 20);
  expect_no_false_success(report);
  // The times are read, never written.
  EXPECT_EQ(testing::read_file(lab_->ini_path()).substr(0, sizeof kIni - 1), kIni);
}

TEST_F(UpdateOutcomeE2e, EachFaultEndsWithItsReasonAndEveryOtherPhoneIsUpdated) {
  // Phone 3 never acknowledges, 5 stalls after 30 of 100 blocks, 7 comes back
  // on its old version, 9 never comes back.
  start(12, {"--fault", "3=no-answer,5=stall:30,7=old-version,9=no-return"});
  update_all(60s);
  const std::map<int, std::string> failures = {
      {3, "no answer"}, {5, "stalled at 30 %"}, {7, "still 1.9.0 after reboot"}, {9, "not seen after update"}};
  for (int i = 0; i < 12; ++i) {
    const auto failed = failures.find(i);
    const std::string expected = failed != failures.end() ? failed->second : "updated to 2.0.1";
    EXPECT_EQ(outcome(i), expected) << i;
    EXPECT_EQ(cell(fleet_mac(i), kColNotify), expected) << i;
  }
  // One line sums the job up, the failed phones in list order.
  std::string failed_text;
  runtime().devices().list().locked([&](const ListRows& rows) {
    for (int row = 0; row < rows.row_count(); ++row) {
      const std::string mac(rows.cell(row, kColMac));
      for (const auto& [index, reason] : failures) {
        if (fleet_mac(index) != mac) continue;
        failed_text += (failed_text.empty() ? "" : ", ") + std::string(rows.cell(row, kColHost)) + " " + reason;
      }
    }
  });
  EXPECT_EQ(summary_lines(), std::vector<std::string>{"update: 8 updated, 4 failed (" + failed_text + ")\n"});

  const json report = fleet_->stop_and_report();
  ASSERT_TRUE(report.contains("phones"));
  expect_no_false_success(report);
  EXPECT_EQ((*testing::report_phone(report, fleet_mac(7)))["version"], kOld);
  EXPECT_TRUE((*testing::report_phone(report, fleet_mac(5)))["update"].value("stalled", false));
}

TEST_F(UpdateOutcomeE2e, AJobOrdersOnlyThePhonesTickedAtItsStartWhileOthersAreVerified) {
  // Every phone runs older firmware and is ticked by the match. The user
  // unticks phone 5. Phone 0 never answers, so the job's passes go on while
  // phones 1 to 4 download, restart at once and are verified by scans that
  // make every phone announce again.
  start(6, {"--fault", "0=no-answer"}, "0");
  runtime().devices().list().locked([&](ListRows& rows) {
    for (int row = 0; row < rows.row_count(); ++row) EXPECT_TRUE(rows.is_checked(row)) << row;
    rows.set_check(find_device_row(rows, fleet_mac(5)), false);
  });
  held()->request_job(kCmdUpdateAll);
  // Phone 1 is verified while the passes still run.
  ASSERT_TRUE(wait_until([&] { return outcome(1) == "updated to 2.0.1"; }, 20s)) << outcome(1);
  EXPECT_TRUE(runtime().transmitter().jobs().update.load()) << "the passes ended before a phone was verified";
  ASSERT_TRUE(wait_until([&] { return outcomes().job_finished(outcomes().latest_job()); }, 60s));
  EXPECT_EQ(outcome(0), "no answer");
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(outcome(i), "updated to 2.0.1") << i;
  EXPECT_EQ(outcome(5), "<not followed>");
  // The unticked phone stayed unticked, though it announced again.
  const int row5 = runtime().devices().find_row(fleet_mac(5));
  ASSERT_GE(row5, 0);
  EXPECT_FALSE(runtime().devices().list().is_checked(row5));

  const json report = fleet_->stop_and_report();
  std::set<long long> seqs;
  for (const json& phone : report["phones"]) {
    for (const json& order : phone["orders"]) {
      EXPECT_NE(phone["mac"], fleet_mac(5)) << "the unticked phone got " << order.dump();
      if (order["name"] == "UPDATE") seqs.insert(order["seq"].get<long long>());
    }
    if (phone["mac"] == fleet_mac(5)) {
      EXPECT_GT(phone["announcements"].get<int>(), 1) << phone.dump();
    }
  }
  EXPECT_EQ(seqs.size(), 1u) << "every order carries the job's seq";
  expect_no_false_success(report);
}

TEST_F(UpdateOutcomeE2e, SingleOrdersEndOnTheirOwnAndAStopInterruptsTheOpenOne) {
  // Phone 0 updates, phone 1 takes no notice, phone 2 never comes back.
  start(3, {"--fault", "1=no-answer,2=no-return"});
  for (int i = 0; i < 3; ++i) {
    held()->device_command(kCmdUpdate, fleet_mac(i), -1);
  }
  ASSERT_TRUE(wait_until([&] { return outcomes().job_finished(1) && outcomes().job_finished(2); }, 20s));
  EXPECT_EQ(outcome(0), "updated to 2.0.1");
  EXPECT_EQ(outcome(1), "no answer");
  EXPECT_TRUE(wait_until([&] { return summary_lines().size() == 2; }, 2s));
  EXPECT_FALSE(outcomes().job_finished(3));
  EXPECT_EQ(outcomes().phone(fleet_mac(2))->stage, UpdateStage::Downloaded);

  lab_->stop();
  EXPECT_EQ(outcome(2), "interrupted");
  std::vector<std::string> lines = summary_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "update: 0 updated, 1 failed (phone3 interrupted)\n");
  lines.pop_back();
  std::sort(lines.begin(), lines.end());  // the first two end at about the same time
  const std::vector<std::string> expected = {"update: 0 updated, 1 failed (phone2 no answer)\n",
                                             "update: 1 updated, 0 failed\n"};
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace durori

// The headless runtime, ticking every 100 ms, against the simulated phone
// fleet on a private network: the start-up scan files every phone and
// answers every announcement with its stop; a reboot batch reaches exactly
// the checked phones; a firmware update reaches the checked phones, which
// all fetch byte-identical files, and a phone that never acknowledges gets
// the order in all five passes and stays checked.
#include "headless_runtime.h"
#include "log/event_log.h"
#include "phonesim_process.h"

#include <gtest/gtest.h>

#include <set>

namespace durori {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::HeadlessRuntime;
using testing::PhonesimProcess;
using testing::wait_until;

std::string fleet_mac(int index) {
  char text[13];
  std::snprintf(text, sizeof text, "%012llX", 0x0A1B2C000001ull + static_cast<unsigned>(index));
  return text;
}

std::string fleet_ip(int index) { return "10.231.1." + std::to_string(index + 1); }

// Update orders the tool logged as sent to the address.
int updates_logged_to(const std::string& ip) {
  const std::string prefix = ip + ":10000 <- [PT-LDX][UPDATE]";
  ListTable& log = event_log().list();
  int n = 0;
  for (int row = 0; row < log.row_count(); ++row) n += log.cell_text(row, kLogColumnEvent).rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

int count_orders(const json& phone, const std::string& name) {
  int n = 0;
  for (const auto& order : phone["orders"]) n += order.value("name", "") == name ? 1 : 0;
  return n;
}

class Fleet : public ::testing::Test {
 protected:
  void SetUp() override { DURORI_REQUIRE_PRIVATE_NETWORK(); }
  void TearDown() override {
    if (lab_) lab_->stop();
  }
  Runtime& runtime() { return lab_->runtime(); }
  HeadlessRuntime::Held held() { return lab_->held(); }
  int rows() { return runtime().devices().list().row_count(); }
  int row_of(const std::string& mac) { return runtime().devices().find_row(mac); }
  std::string cell(const std::string& mac, int column) {
    return runtime().devices().list().cell_text(row_of(mac), column);
  }

  std::unique_ptr<HeadlessRuntime> lab_;
};

TEST_F(Fleet, FiftyPhonesAreFiledStoppedAndRebootedByCheckMark) {
  PhonesimProcess fleet({"--phones", "50", "--models", "T21,T23,T46", "--versions", "1.2,1.3"});
  ASSERT_TRUE(fleet.wait_ready());
  lab_ = std::make_unique<HeadlessRuntime>();
  lab_->start_ticking();
  ASSERT_TRUE(lab_->wait_started());
  ASSERT_TRUE(wait_until([&] { return rows() == 50; }, 5s)) << rows();
  ASSERT_TRUE(wait_until([&] { return runtime().status().get(kStatusTotal) == "Total:50"; }, 3s));
  std::string tally = runtime().status().get(kStatusTally);  // in row order, which is arrival order
  EXPECT_EQ(tally.size(), std::string("T21:17 T23:17 T46:16 ").size()) << tally;
  for (const char* entry : {"T21:17 ", "T23:17 ", "T46:16 "}) EXPECT_NE(tally.find(entry), std::string::npos) << tally;
  EXPECT_EQ(cell(fleet_mac(7), kColIpAddr), "10.231.1.8");
  EXPECT_EQ(cell(fleet_mac(7), kColModel), "T23");

  // A scan started during a scan is ignored: each phone hears one more pair
  // of discovery requests, not two.
  ASSERT_TRUE(held()->start_scan());
  EXPECT_FALSE(held()->start_scan());
  ASSERT_TRUE(wait_until([&] { return runtime().endpoint().scan_step.load() >= 6; }, 3s));

  std::set<std::string> checked;
  for (int i = 0; i < 50; i += 5) {
    runtime().devices().list().set_check(row_of(fleet_mac(i)), true);
    checked.insert(fleet_mac(i));
  }
  held()->request_job(kCmdRebootAll);
  ASSERT_TRUE(wait_until([&] { return !runtime().transmitter().jobs().reboot.load(); }, 3s));
  std::this_thread::sleep_for(300ms);

  json report = fleet.stop_and_report();
  ASSERT_TRUE(report.contains("phones")) << "no report";
  for (int i = 0; i < 50; ++i) {
    const json* phone = testing::report_phone(report, fleet_mac(i));
    ASSERT_TRUE(phone) << i;
    // Two scans, each answered on ports 10000 and 65000; every announcement stopped.
    EXPECT_EQ((*phone)["announcements"].get<int>(), 4) << i;
    EXPECT_EQ((*phone)["stops"].get<int>(), (*phone)["announcements"].get<int>()) << i;
    int reboots = count_orders(*phone, "REBOOT");
    EXPECT_EQ(reboots, checked.count(fleet_mac(i)) ? 1 : 0) << i;
    for (const auto& order : (*phone)["orders"]) EXPECT_EQ(order["seq"], 1);  // the first order of the run
  }
  EXPECT_EQ(report["totals"]["bad_replies"].get<int>(), 0);
}

TEST_F(Fleet, AnUpdateReachesTheCheckedPhonesAndEveryFileArrivesWhole) {
  // Twelve phones; two have another board, so the firmware fits ten of them.
  // Phone 4 never acknowledges.
  lab_ = std::make_unique<HeadlessRuntime>();
  std::string header = "[PT-GZF]version:2.0.1\r\npcb:A1\r\nrom:R1\r\nline:2\r\nlogo:0\r\nCRC32:1234ABCD\r\n\r\n";
  std::string image = header;
  for (size_t i = image.size(); i < 256 * 1024; ++i) image.push_back(static_cast<char>((i * 131) ^ (i >> 8)));
  testing::write_file(lab_->firmware_dir() + "T21-2.0.1.gzf", image);

  testing::TempDir profile_dir;
  json profile = json::array();
  for (int i = 0; i < 12; ++i) profile.push_back(json::object());
  profile[10]["pcb"] = "B7";
  profile[11]["pcb"] = "B7";
  testing::write_file(profile_dir.file("profile.json"), profile.dump());

  PhonesimProcess fleet({"--phones", "12", "--version", "1.9.0", "--profile", profile_dir.file("profile.json"),
                         "--never-ack", "4", "--firmware-dir", lab_->firmware_dir(), "--block", "1024"});
  ASSERT_TRUE(fleet.wait_ready());
  lab_->start_ticking();
  ASSERT_TRUE(lab_->wait_started());
  ASSERT_TRUE(wait_until([&] { return rows() == 12; }, 5s));
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(runtime().devices().list().is_checked(row_of(fleet_mac(i))), i < 10) << i;  // the firmware match
  }
  EXPECT_EQ(cell(fleet_mac(0), kColGzFile), "T21-2.0.1.gzf");
  EXPECT_EQ(cell(fleet_mac(0), kColGzfLen), std::to_string(image.size()));
  EXPECT_EQ(cell(fleet_mac(0), kColGzfVer), "2.0.1");

  held()->request_job(kCmdUpdateAll);
  // Five passes a second apart, then the job clears its flag.
  ASSERT_TRUE(wait_until([&] { return !runtime().transmitter().jobs().update.load(); }, 15s));
  ASSERT_TRUE(wait_until([&] { return cell(fleet_mac(0), kColNotify) == std::to_string(image.size()); }, 5s))
      << cell(fleet_mac(0), kColNotify);

  json report = fleet.stop_and_report();
  ASSERT_TRUE(report.contains("phones")) << "no report";
  for (int i = 0; i < 12; ++i) {
    const json& phone = *testing::report_phone(report, fleet_mac(i));
    bool matched = i < 10;
    if (!matched) {
      EXPECT_EQ(count_orders(phone, "UPDATE"), 0) << i;
      EXPECT_TRUE(phone["update"].is_null()) << i;
      continue;
    }
    // The silent phone is sent the order in all five passes (it hears them
    // until its download is over and it reboots); the others once.
    EXPECT_EQ(updates_logged_to(fleet_ip(i)), i == 4 ? 5 : 1) << i;
    if (i != 4) {
      EXPECT_EQ(count_orders(phone, "UPDATE"), 1) << i;
    }
    for (const auto& order : phone["orders"]) EXPECT_EQ(order["seq"], 1) << i;  // one seq per job
    const json& update = phone["update"];
    ASSERT_FALSE(update.is_null()) << i;
    EXPECT_TRUE(update.value("done", false)) << i << update.dump();
    EXPECT_TRUE(update.value("identical", false)) << i;
    EXPECT_EQ(update.value("received", 0), static_cast<int>(image.size())) << i;
    EXPECT_EQ(update.value("bad_replies", -1), 0) << i;
    // Acknowledged phones end unchecked; the silent one stays checked.
    EXPECT_EQ(runtime().devices().list().is_checked(row_of(fleet_mac(i))), i == 4) << i;
    EXPECT_EQ(cell(fleet_mac(i), kColTseq), "1");
    EXPECT_EQ(cell(fleet_mac(i), kColRseq), i == 4 ? "0" : "1");
  }
}

}  // namespace
}  // namespace durori

// The real program on sites shaped like real ones (scripts/netns-site): a PC
// with several network cards, each cabled to a switch of simulated phones,
// with or without a default route. Discovery must reach every card's phones
// with no route at all, each stop must go back on the card its phone was
// heard on, a phone with a foreign-subnet address must be updated on its
// own wire, a pinned [Local] IP and an unticked card must narrow discovery,
// and a scan that finds nothing must say why, once.
//
// Each site runs this binary with a filter (see CMakeLists.txt):
//   OneCard:    eth0 10.41.0.1/16, 8 phones; no default route
//   ForeignPhone: eth0 10.41.0.1/16, one phone at 192.168.7.50/24; no default route
//   ThreeCards: eth0 10.41.0.1/16 (8 phones), eth1 10.42.0.1/16 (8 phones),
//               wlan0 10.43.0.1/24 (no phones, holds the default route)
//   EmptySwitch: eth0 10.41.0.1/16 with no phones; no default route
#include "base/ini.h"
#include "fleet_plan.h"
#include "gui_test_support.h"
#include "headless_runtime.h"
#include "phonesim_process.h"
#include "program_copy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace durori {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::PhonesimProcess;
using testing::ProgramCopy;
using testing::ProgramState;

// Phones 0 and 4 of each switch's fleet run older firmware.
constexpr char kOlder[] = "1.9.3";
constexpr char kCurrent[] = "2.1.0";

class Site : public ::testing::Test {
 protected:
  void SetUp() override {
    DURORI_REQUIRE_PRIVATE_NETWORK();
    if (std::getenv("DURORI_SITE_SWITCH_eth0") == nullptr) GTEST_SKIP() << "not inside scripts/netns-site";
    if (testing::phonesim_program().empty()) GTEST_SKIP() << "durori-phonesim is not built";
    program_ = std::make_unique<ProgramCopy>(dir_.dir() + "pc/");
    testing::write_fleet_firmware(program_->firmware_dir(), 96 * 1024);
  }

  // A fleet of n phones on the switch behind `card`, MACs base00, base01, ...
  PhonesimProcess& phones(const std::string& card, const std::string& first_address, int n,
                          const std::string& mac_base, const std::string& versions) {
    std::vector<std::string> options{"--phones", std::to_string(n), "--first-address", first_address,
                                     "--mac-base", mac_base + "00", "--versions", versions,
                                     "--firmware-dir", program_->firmware_dir(), "--reboot-ms", "500"};
    fleets_.push_back(std::make_unique<PhonesimProcess>(options, testing::site_switch_launcher(card)));
    EXPECT_TRUE(fleets_.back()->wait_ready()) << "the phones behind " << card << " did not come up";
    return *fleets_.back();
  }

  void start_program(const std::string& ini = "[LogFile]\r\nsip=1\r\n") {
    testing::write_file(program_->ini_path(), ini);
    program_->start();
    ASSERT_TRUE(program_->process().waitForStarted(5000));
    ASSERT_TRUE(program_->wait_for([](const ProgramState& s) { return s.started; }, 10s));
  }

  bool wait_rows(int rows, std::chrono::milliseconds limit = 10s) {
    return program_->wait_for([rows](const ProgramState& s) { return s.rows == rows; }, limit);
  }

  // The event lines the program wrote to its sip log file.
  std::string event_lines() {
    for (const auto& entry : std::filesystem::directory_iterator(program_->folder())) {
      if (entry.path().filename().string().rfind("sip_", 0) == 0) return testing::read_file(entry.path());
    }
    return {};
  }

  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // Every phone of a report: stopped on each of its announcements (at least
  // `announcements` of them: an update's verification scans add more), and
  // no stop meant for another switch's phone reached this switch.
  static void expect_stopped_on_own_switch(const json& report, int announcements, bool exactly = true) {
    ASSERT_TRUE(report.contains("phones")) << "no report";
    for (const json& phone : report["phones"]) {
      if (exactly) {
        EXPECT_EQ(phone["announcements"].get<int>(), announcements) << phone["mac"];
      } else {
        EXPECT_GE(phone["announcements"].get<int>(), announcements) << phone["mac"];
      }
      EXPECT_EQ(phone["stops"].get<int>(), phone["announcements"].get<int>()) << phone["mac"];
    }
    EXPECT_FALSE(report["ignored"].contains("stop for a MAC no phone has")) << report["ignored"].dump();
    EXPECT_FALSE(report["ignored"].contains("stop not sent to 255.255.255.255")) << report["ignored"].dump();
  }

  testing::TempDir dir_;
  std::unique_ptr<ProgramCopy> program_;
  std::vector<std::unique_ptr<PhonesimProcess>> fleets_;
};

TEST_F(Site, OneCardNoGatewayFindsStopsAndUpdatesThreePhones) {
  const std::string versions = std::string(kOlder) + "," + kCurrent + "," + kCurrent;
  PhonesimProcess& fleet = phones("eth0", "10.41.1.1", 8, "0A41000000", versions);
  start_program();
  ASSERT_TRUE(wait_rows(8)) << program_->state().rows << " rows";
  ASSERT_NE(program_->state().card("eth0"), nullptr);
  EXPECT_TRUE(program_->state().card("eth0")->used);
  EXPECT_EQ(program_->state().checked_rows(), 3);  // phones 0, 3 and 6 run older firmware

  program_->command("press Update*");
  EXPECT_TRUE(program_->wait_for([](const ProgramState& s) { return s.rows_updated() == 3; }, 60s))
      << program_->state().rows_updated() << " rows updated";
  EXPECT_EQ(program_->state().checked_rows(), 0);
  EXPECT_TRUE(program_->wait_for(
      [](const ProgramState& s) { return s.card("eth0") && s.card("eth0")->data == "10.41.0.1/16  8 phones"; }, 5s))
      << (program_->state().card("eth0") ? program_->state().card("eth0")->data : "no row");
  EXPECT_EQ(program_->close(), 0);

  const json report = fleet.stop_and_report();
  expect_stopped_on_own_switch(report, 2, false);
  EXPECT_EQ(report["totals"]["updates_done"], 3);
  EXPECT_EQ(report["totals"]["updates_identical"], 3);
}

TEST_F(Site, ForeignSubnetPhoneIsFoundAndUpdatedOnItsOwnWire) {
  PhonesimProcess& foreign = phones("eth0", "192.168.7.50", 1, "0A42000000", kOlder);
  start_program();
  ASSERT_TRUE(wait_rows(1));
  EXPECT_EQ(program_->state().checked_rows(), 1);
  program_->command("press Update*");
  EXPECT_TRUE(program_->wait_for([](const ProgramState& s) { return s.rows_updated() == 1; }, 30s));
  EXPECT_EQ(program_->close(), 0);
  const json report = foreign.stop_and_report();
  expect_stopped_on_own_switch(report, 2, false);
  EXPECT_EQ(report["totals"]["updates_identical"], 1);
}

TEST_F(Site, ThreeCardsFindBothSwitchesAndStopEachPhoneOnItsOwnSwitch) {
  PhonesimProcess& a = phones("eth0", "10.41.1.1", 8, "0A41000000", kCurrent);
  PhonesimProcess& b = phones("eth1", "10.42.1.1", 8, "0A43000000", kCurrent);
  start_program();
  ASSERT_TRUE(wait_rows(16)) << program_->state().rows << " rows";
  ASSERT_TRUE(program_->wait_for(
      [](const ProgramState& s) {
        return s.cards.size() == 3 && s.card("eth0") && s.card("eth0")->data == "10.41.0.1/16  8 phones" &&
               s.card("eth1") && s.card("eth1")->data == "10.42.0.1/16  8 phones" && s.card("wlan0") &&
               s.card("wlan0")->data == "10.43.0.1/24  0 phones";
      },
      5s));
  EXPECT_EQ(program_->close(), 0);
  expect_stopped_on_own_switch(a.stop_and_report(), 2);
  expect_stopped_on_own_switch(b.stop_and_report(), 2);
  EXPECT_EQ(count(event_lines(), "scan: "), 0) << event_lines();  // no failure, nothing to explain
}

TEST_F(Site, APinnedAddressFindsOnlyTheCardsOwnPhones) {
  PhonesimProcess& a = phones("eth0", "10.41.1.1", 8, "0A41000000", kCurrent);
  PhonesimProcess& b = phones("eth1", "10.42.1.1", 8, "0A43000000", kCurrent);
  start_program("[Local]\r\nIP=10.42.0.1\r\nPort=0\r\n");
  ASSERT_TRUE(wait_rows(8));
  const ProgramState pinned = program_->state();
  for (const ProgramState::Row& row : pinned.row_list) EXPECT_EQ(row.mac.substr(0, 8), "0A430000") << row.mac;
  ASSERT_EQ(pinned.cards.size(), 3u);
  EXPECT_TRUE(pinned.card("eth1")->used);
  EXPECT_FALSE(pinned.card("eth1")->enabled);  // ticked and greyed: the pinned card cannot be left out
  EXPECT_FALSE(pinned.card("eth0")->used || pinned.card("eth0")->enabled);
  EXPECT_FALSE(pinned.card("wlan0")->used || pinned.card("wlan0")->enabled);
  EXPECT_EQ(program_->close(), 0);
  EXPECT_EQ(a.stop_and_report()["totals"]["announcements"], 0);
  expect_stopped_on_own_switch(b.stop_and_report(), 2);
}

TEST_F(Site, AnUntickedCardIsNoLongerAskedAndTheChoiceIsKept) {
  PhonesimProcess& a = phones("eth0", "10.41.1.1", 8, "0A41000000", kCurrent);
  PhonesimProcess& b = phones("eth1", "10.42.1.1", 8, "0A43000000", kCurrent);
  start_program();
  ASSERT_TRUE(wait_rows(16));
  EXPECT_EQ(ini_get_string(program_->ini_path(), "Local", "SkipCards", "<none>", 64), "<none>");

  program_->command("untick eth0");
  ASSERT_TRUE(program_->wait_for([](const ProgramState& s) { return s.card("eth0") && !s.card("eth0")->used; }, 5s));
  program_->command("press Durori");  // the next scan asks eth1 and wlan0 only
  ASSERT_TRUE(program_->wait_for([](const ProgramState& s) { return s.started; }, 5s));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(program_->state().card("eth0")->used, false);
  EXPECT_EQ(program_->close(), 0);
  EXPECT_EQ(ini_get_string(program_->ini_path(), "Local", "SkipCards", "", 64), "eth0");

  json report_a = a.stop_and_report();
  json report_b = b.stop_and_report();
  EXPECT_EQ(report_a["totals"]["announcements"], 8 * 2);  // the first scan only
  EXPECT_EQ(report_b["totals"]["announcements"], 8 * 4);  // both scans
}

TEST_F(Site, AnEmptySwitchGetsTheExplanationOnce) {
  start_program();
  program_->command("press Durori");
  std::this_thread::sleep_for(1500ms);
  program_->command("press Durori");
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(program_->close(), 0);
  const std::string lines = event_lines();
  EXPECT_EQ(count(lines, "scan end."), 3) << lines;
  EXPECT_EQ(count(lines,
                  "scan: no phone answered on eth0 10.41.0.1/16; a firewall may drop answers to UDP port "),
            1)
      << lines;
  EXPECT_EQ(count(lines, "(fix the port with [Local] Port), or the phones' cable is on a card that is unticked or down"),
            1)
      << lines;
}

}  // namespace
}  // namespace durori

// A card with a second address in the phones' factory subnet, end to end:
// the headless runtime (the window's engine) and durori-cli on a site lab
// (scripts/netns-site, see CMakeLists.txt):
//
//   PC card eth0: 10.41.0.1/16 and 192.168.1.1/24, no default route
//   switch behind eth0: 4 phones at 10.41.1.1-4 (MACs 0A4100000000...)
//   a corner of that wire: 4 phones at 192.168.1.11-14/24 (MACs 0A4200000000...)
//       with no route beyond 192.168.1.0/24
//
// The corner's phones can answer only datagrams sent from 192.168.1.1, and
// they take firmware blocks only from the address their update order came
// from: so each of them listed, updated and acknowledging shows that
// discovery, orders and replies left from the card's address in its subnet.
// Every phone is listed once, and no phone is ordered twice by one job step.
#include "engine/settings_list.h"
#include "headless_runtime.h"
#include "phonesim_process.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

namespace durori {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::HeadlessRuntime;
using testing::PhonesimProcess;
using testing::wait_until;

constexpr char kTarget[] = "2.0.1";
constexpr char kOld[] = "1.9.0";
constexpr int kPerSubnet = 4;

// MACs as --mac-base numbers them: base + index.
std::string office_mac(int i) { return "0A410000000" + std::to_string(i); }
std::string factory_mac(int i) { return "0A420000000" + std::to_string(i); }

std::string firmware_image() {
  std::string image = std::string("[PT-GZF]version:") + kTarget + "\r\npcb:A1\r\nrom:R1\r\nline:2\r\nlogo:0\r\n\r\n";
  for (size_t i = image.size(); i < 48 * 1024; ++i) image.push_back(static_cast<char>(i * 7 + (i >> 9)));
  return image;
}

// The orders a phone of a report received, as "NAME seq from-address".
std::vector<std::string> orders_of(const json& report, const std::string& mac) {
  std::vector<std::string> orders;
  const json* phone = testing::report_phone(report, mac);
  if (phone == nullptr) return {"<no such phone>"};
  for (const json& order : (*phone)["orders"]) {
    std::string from = order.value("from", "");
    from = from.substr(0, from.find(':'));
    orders.push_back(order.value("name", "") + " " + std::to_string(order.value("seq", 0)) + " " + from);
  }
  return orders;
}

class SecondSubnet : public ::testing::Test {
 protected:
  void SetUp() override {
    DURORI_REQUIRE_PRIVATE_NETWORK();
    if (std::getenv("DURORI_SITE_SWITCH_eth0_subnet") == nullptr) GTEST_SKIP() << "not inside the site lab";
    if (testing::phonesim_program().empty()) GTEST_SKIP() << "durori-phonesim is not built";
  }

  // Both fleets, older firmware, a short reboot; the firmware file in `dir`.
  void start_phones(const std::string& firmware_dir) {
    testing::write_file(firmware_dir + "T21-2.0.1.gzf", firmware_image());
    const std::vector<std::string> common{"--phones", std::to_string(kPerSubnet), "--version", kOld, "--reboot-ms",
                                          "1000", "--firmware-dir", firmware_dir};
    auto fleet = [&](const std::string& where, const std::string& first, const std::string& mac_base) {
      std::vector<std::string> options{"--first-address", first, "--mac-base", mac_base};
      options.insert(options.end(), common.begin(), common.end());
      auto process = std::make_unique<PhonesimProcess>(options, testing::site_switch_launcher(where));
      EXPECT_TRUE(process->wait_ready()) << "the phones at " << first << " did not come up";
      return process;
    };
    office_ = fleet("eth0", "10.41.1.1", "0A4100000000");
    factory_ = fleet("eth0.subnet", "192.168.1.11", "0A4200000000");
  }

  std::unique_ptr<PhonesimProcess> office_;
  std::unique_ptr<PhonesimProcess> factory_;
};

TEST_F(SecondSubnet, TheEngineListsUpdatesAndOrdersThePhonesOfBothSubnets) {
  HeadlessRuntime lab("[Update]\r\nVerifySeconds=20\r\nStallSeconds=5\r\n");
  start_phones(lab.firmware_dir());
  lab.start_ticking();
  ASSERT_TRUE(lab.wait_started());
  Runtime& runtime = lab.runtime();
  auto rows = [&] { return runtime.devices().list().row_count(); };
  ASSERT_TRUE(wait_until([&] { return rows() == 2 * kPerSubnet; }, 5s)) << rows() << " rows";
  // Each phone once, though the office phones heard the request from both addresses.
  for (int i = 0; i < kPerSubnet; ++i) {
    EXPECT_GE(runtime.devices().find_row(office_mac(i)), 0) << office_mac(i);
    EXPECT_GE(runtime.devices().find_row(factory_mac(i)), 0) << factory_mac(i);
  }
  EXPECT_TRUE(wait_until(
      [&] {
        return lab.held()->settings().cell_text(0, kSetColData) == "10.41.0.1/16, 192.168.1.1/24  8 phones";
      },
      3s))
      << runtime.settings().cell_text(0, kSetColData);

  // An update of every phone, to verified outcomes.
  UpdateOutcomes& outcomes = runtime.updates().outcomes();
  lab.held()->request_job(kCmdUpdateAll);
  ASSERT_TRUE(wait_until([&] { return outcomes.latest_job() > 0; }, 3s));
  const int job = outcomes.latest_job();
  ASSERT_TRUE(wait_until([&] { return outcomes.job_finished(job); }, 60s));
  for (int i = 0; i < kPerSubnet; ++i) {
    for (const std::string& mac : {office_mac(i), factory_mac(i)}) {
      const auto phone = outcomes.phone(mac);
      EXPECT_EQ(phone ? phone->outcome : "<not followed>", std::string("updated to ") + kTarget) << mac;
    }
  }
  const int update_seq = std::atoi(runtime.devices().list().cell_text(runtime.devices().find_row(factory_mac(0)), kColTseq).c_str());

  // One order to one phone of each subnet.
  const int before = runtime.endpoint().command_sequence.load();
  ASSERT_EQ(lab.held()->device_command(kCmdReboot, factory_mac(2), -1), 1);
  ASSERT_EQ(lab.held()->device_command(kCmdReboot, office_mac(1), -1), 1);
  // The phones answer each order with its seq, which lands in "rseq".
  auto answered = [&](const std::string& mac) {
    const int row = runtime.devices().find_row(mac);
    return row < 0 ? std::string("<no row>") : runtime.devices().list().cell_text(row, kColRseq);
  };
  EXPECT_TRUE(wait_until(
      [&] {
        return answered(factory_mac(2)) == std::to_string(before + 1) &&
               answered(office_mac(1)) == std::to_string(before + 2);
      },
      5s))
      << "rseq " << answered(factory_mac(2)) << " and " << answered(office_mac(1)) << ", orders " << before + 1
      << " and " << before + 2;
  lab.stop();

  const json office = office_->stop_and_report();
  const json factory = factory_->stop_and_report();
  for (int i = 0; i < kPerSubnet; ++i) {
    std::vector<std::string> expected{"UPDATE " + std::to_string(update_seq) + " 10.41.0.1"};
    if (i == 1) expected.push_back("REBOOT " + std::to_string(before + 2) + " 10.41.0.1");
    EXPECT_EQ(orders_of(office, office_mac(i)), expected) << office_mac(i);
    expected = {"UPDATE " + std::to_string(update_seq) + " 192.168.1.1"};
    if (i == 2) expected.push_back("REBOOT " + std::to_string(before + 1) + " 192.168.1.1");
    EXPECT_EQ(orders_of(factory, factory_mac(i)), expected) << factory_mac(i);
  }
  EXPECT_EQ(factory["totals"]["updates_identical"], kPerSubnet);
  EXPECT_EQ(office["totals"]["updates_identical"], kPerSubnet);
  EXPECT_EQ(factory["totals"]["bad_replies"], 0);
}

TEST_F(SecondSubnet, DuroriCliListsRebootsAndUpdatesThePhonesOfBothSubnets) {
  testing::TempDir dir;
  const std::string firmware = dir.file("gzf/");
  std::filesystem::create_directories(firmware);
  start_phones(firmware);

  testing::ProgramRun cards = testing::run_program({DURORI_CLI, "--format", "json", "cards"});
  ASSERT_EQ(cards.exit_code, 0) << cards.err;
  const json listed_cards = json::parse(cards.out, nullptr, false);
  ASSERT_TRUE(listed_cards.is_array() && listed_cards.size() == 1u) << cards.out;
  EXPECT_EQ(listed_cards[0]["addresses"], "10.41.0.1/16, 192.168.1.1/24");
  cards = testing::run_program({DURORI_CLI, "cards"});
  EXPECT_NE(cards.out.find("10.41.0.1/16, 192.168.1.1/24"), std::string::npos) << cards.out;

  testing::ProgramRun scan = testing::run_program({DURORI_CLI, "--format", "json", "scan", "--seconds", "2"});
  ASSERT_EQ(scan.exit_code, 0) << scan.err;
  const json phones = json::parse(scan.out, nullptr, false);
  ASSERT_TRUE(phones.is_array()) << scan.out;
  std::map<std::string, std::string> listed;  // MAC -> IP
  for (const json& phone : phones) listed[phone.value("mac", "")] = phone.value("ip", "");
  EXPECT_EQ(phones.size(), static_cast<size_t>(2 * kPerSubnet));
  EXPECT_EQ(listed.size(), static_cast<size_t>(2 * kPerSubnet));
  EXPECT_EQ(listed[factory_mac(3)], "192.168.1.14");

  testing::ProgramRun reboot =
      testing::run_program({DURORI_CLI, "--format", "json", "reboot", "--mac", factory_mac(0), "--seconds", "1"});
  EXPECT_EQ(reboot.exit_code, 0) << reboot.err;
  EXPECT_NE(reboot.out.find("\"sent\""), std::string::npos) << reboot.out;
  // The rebooted phone is back before the update asks for it.
  std::this_thread::sleep_for(1500ms);

  const testing::ProgramRun update =
      testing::run_program({DURORI_CLI, "--format", "json", "update", "--outdated", "--firmware", firmware,
                            "--seconds", "2", "--verify-seconds", "20", "--stall-seconds", "5"},
                           120s);
  EXPECT_EQ(update.exit_code, 0) << update.err;
  const json result = json::parse(update.out, nullptr, false);
  ASSERT_TRUE(result.is_array()) << update.out;
  EXPECT_EQ(result.size(), static_cast<size_t>(2 * kPerSubnet));
  for (const json& phone : result) EXPECT_EQ(phone.value("outcome", ""), "updated") << phone.dump();

  const json office = office_->stop_and_report();
  const json factory = factory_->stop_and_report();
  EXPECT_EQ(factory["totals"]["updates_identical"], kPerSubnet);
  EXPECT_EQ(office["totals"]["updates_identical"], kPerSubnet);
  for (int i = 0; i < kPerSubnet; ++i) {
    const std::vector<std::string> factory_orders = orders_of(factory, factory_mac(i));
    ASSERT_FALSE(factory_orders.empty()) << factory_mac(i);
    std::map<std::string, int> seen;
    for (const std::string& order : factory_orders) {
      EXPECT_NE(order.find(" 192.168.1.1"), std::string::npos) << factory_mac(i) << ": " << order;
      EXPECT_EQ(++seen[order], 1) << factory_mac(i) << " ordered twice: " << order;
    }
    EXPECT_EQ(factory_orders.front().rfind(i == 0 ? "REBOOT" : "UPDATE", 0), 0u) << factory_orders.front();
  }
}

}  // namespace
}  // namespace durori

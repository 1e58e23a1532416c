/*
 * Tests web_page_address and device_command against a DeviceTable filled by one announcement. The
 * LaunchingCommands fixture replaces the launchers with lambdas that only record what would start,
 * so results are compared as strings, and its UdpEndpoint has no socket. The last test installs a
 * debug trace sink and a firmware size lookup that each note whether the table's lock is held by
 * the calling thread, then restores the previous sink.
 */
#include "protocol/device_commands.h"

#include "log/debug_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace durori {
namespace {

// Port text is kept only when it reads as a port other than 80: "0", "70000", "", and "-3" give
// none, " 443x" gives 443; right-clicking the host column uses the host name, other columns the
// address.
TEST(DeviceCommands, WebPageAddressTakesThePortOnlyWhenItIsNot80) {
  struct Case {
    const char* port;
    int right_click_column;
    const char* address;
  } cases[] = {
      {"8080", kColIpAddr, "10.0.0.5:8080"}, {"80", kColIpAddr, "10.0.0.5"},
      {"0", kColIpAddr, "10.0.0.5"},         {"70000", kColIpAddr, "10.0.0.5"},
      {"", kColIpAddr, "10.0.0.5"},          {"-3", -1, "10.0.0.5"},
      {" 443x", kColMac, "10.0.0.5:443"},    {"8080", kColHost, "desk-7:8080"},
      {"65535", kColHost, "desk-7:65535"},
  };
  for (const Case& c : cases) {
    DeviceTable devices;
    devices.handle_announcement("mac=001122334455;ip=10.0.0.5;host=desk-7;");
    // Overwrites the announced row's web port cell before each case.
    devices.list().set_cell(0, kColWebPort, c.port);
    // web_page_address reads ListRows, so it runs inside the list lock.
    std::string address = devices.list().locked(
        [&](const ListRows& rows) { return web_page_address(rows, 0, c.right_click_column); });
    EXPECT_EQ(address, c.address) << "port '" << c.port << "', column " << c.right_click_column;
  }
}

class LaunchingCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    launchers_.web_page = [this](const std::string& address) { launches_.push_back("web " + address); };
    launchers_.softphone = [this](const std::string& target) { launches_.push_back("call " + target); };
    launchers_.firmware_folder = [this] { launches_.push_back("folder"); };
    devices_.handle_announcement("mac=001122334455;ip=10.0.0.5;host=desk-7;webport=8080;");
  }

  // Builds a fresh context per call, passing the right-clicked column; returns what device_command
  // reports as handled.
  int run(int id, const FocusedDevice& focused, int right_click_column) {
    UdpEndpoint endpoint;  // no socket: orders would fail silently
    FirmwareSizeLookup no_firmware;
    DeviceCommandContext context{endpoint, devices_, no_firmware, launchers_, right_click_column, {}};
    return device_command(context, id, focused);
  }

  DeviceTable devices_;
  DeviceLaunchers launchers_;
  std::vector<std::string> launches_;
};

TEST_F(LaunchingCommands, WebpageAndSoftPhoneUseHostOrAddressByTheRightClickedColumn) {
  EXPECT_EQ(run(kCmdWebpage, std::string("001122334455"), kColIpAddr), 1);
  EXPECT_EQ(run(kCmdWebpage, std::string("001122334455"), kColHost), 1);
  EXPECT_EQ(run(kCmdSoftPhone, std::string("001122334455"), kColHost), 1);
  // Any column other than host makes the softphone call the address.
  EXPECT_EQ(run(kCmdSoftPhone, std::string("001122334455"), kColModel), 1);
  EXPECT_EQ(run(kCmdOpenGzfPath, std::nullopt, kColIpAddr), 1);
  EXPECT_EQ(launches_, (std::vector<std::string>{"web 10.0.0.5:8080", "web desk-7:8080", "call desk-7",
                                                 "call 10.0.0.5", "folder"}));
}

TEST_F(LaunchingCommands, WithoutAFocusedRowNothingStarts) {
  // Webpage without a focused row returns 1 yet launches nothing, unlike SoftPhone and Reboot,
  // which return 0.
  EXPECT_EQ(run(kCmdWebpage, std::nullopt, kColIpAddr), 1);   // counts as handled
  EXPECT_EQ(run(kCmdSoftPhone, std::nullopt, kColIpAddr), 0);
  EXPECT_EQ(run(kCmdReboot, std::nullopt, kColIpAddr), 0);
  EXPECT_EQ(run(kCmdDhcp, std::string("AABBCCDDEEFF"), kColIpAddr), 0);  // a MAC no row has
  EXPECT_EQ(run(kCmdUpdate, std::nullopt, kColIpAddr), 1);
  EXPECT_EQ(run(999, std::string("001122334455"), kColIpAddr), 0);      // not a device command
  EXPECT_TRUE(launches_.empty());
}

TEST(DeviceCommands, TraceAndReadTheFileSizeOutsideTheTableLock) {
  DeviceTable devices;
  devices.handle_announcement("mac=001122334455;ip=10.0.0.5;");
  devices.list().set_cell(0, kColGzFile, "fw.gzf");
  UdpEndpoint endpoint;  // no socket: orders fail silently
  std::vector<std::string> traces;
  std::vector<std::string> under_lock;
  const DebugTraceSink previous = set_debug_trace_sink([&](std::string_view text) {
    traces.emplace_back(text);
    if (devices.list().held_by_this_thread()) under_lock.emplace_back(text);
  });
  std::vector<std::string> sizes_asked;
  // Always answers 7 and records each file name asked for.
  const FirmwareSizeLookup firmware_size = [&](const char* name) {
    sizes_asked.push_back(name);
    if (devices.list().held_by_this_thread()) under_lock.emplace_back("file size");
    return 7;
  };
  DeviceLaunchers launchers;
  DeviceCommandContext context{endpoint, devices, firmware_size, launchers, -1, {}};
  EXPECT_EQ(device_command(context, kCmdReboot, std::string("001122334455")), 1);
  EXPECT_EQ(device_command(context, kCmdUpdate, std::string("001122334455")), 1);
  set_debug_trace_sink(previous);

  EXPECT_TRUE(under_lock.empty()) << under_lock.front();
  EXPECT_EQ(traces, (std::vector<std::string>{"bc_send_order REBOOT \n", "send_upate_item \n"}));
  EXPECT_EQ(sizes_asked, std::vector<std::string>{"fw.gzf"});
  // After the reboot and the update orders, the row's Tseq cell reads 2.
  EXPECT_EQ(devices.list().cell_text(0, kColTseq), "2");
}

}  // namespace
}  // namespace durori

#include "protocol/device_commands.h"

#include "app/ini.h"
#include "app/paths.h"
#include "launch/launchers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace durori {
namespace {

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
    devices.list().set_cell(0, kColWebPort, c.port);
    std::string address = devices.list().locked(
        [&](const ListRows& rows) { return web_page_address(rows, 0, c.right_click_column); });
    EXPECT_EQ(address, c.address) << "port '" << c.port << "', column " << c.right_click_column;
  }
}

class LaunchingCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    set_program_paths(program_paths_in(dir_.dir()));
    ini_write_string(program_paths().ini_path, "PhonerLite", "ExeFile", "/opt/phoner/phoner");
    previous_ = set_launch_function([this](const LaunchRequest& r) {
      launches_.push_back(r);
      return true;
    });
    devices_.handle_announcement("mac=001122334455;ip=10.0.0.5;host=desk-7;webport=8080;");
  }
  void TearDown() override { set_launch_function(previous_); }

  int run(int id, const FocusedDevice& focused, int right_click_column) {
    UdpEndpoint endpoint;  // no socket: orders would fail silently
    DeviceCommandContext context{endpoint, devices_, right_click_column};
    return device_command(context, id, focused);
  }

  testing::TempDir dir_;
  DeviceTable devices_;
  std::vector<LaunchRequest> launches_;
  LaunchFunction previous_;
};

TEST_F(LaunchingCommands, WebpageAndSoftPhoneUseHostOrAddressByTheRightClickedColumn) {
  EXPECT_EQ(run(kCmdWebpage, std::string("001122334455"), kColIpAddr), 1);
  EXPECT_EQ(run(kCmdWebpage, std::string("001122334455"), kColHost), 1);
  EXPECT_EQ(run(kCmdSoftPhone, std::string("001122334455"), kColHost), 1);
  EXPECT_EQ(run(kCmdSoftPhone, std::string("001122334455"), kColModel), 1);
  ASSERT_EQ(launches_.size(), 4u);
  EXPECT_EQ(launches_[0].kind, LaunchRequest::Kind::DesktopOpen);
  EXPECT_EQ(launches_[0].target, "http://10.0.0.5:8080/");
  EXPECT_EQ(launches_[1].target, "http://desk-7:8080/");
  EXPECT_EQ(launches_[2].target, "/opt/phoner/phoner");
  EXPECT_EQ(launches_[2].args, (std::vector<std::string>{"callto:desk-7"}));
  EXPECT_EQ(launches_[3].args, (std::vector<std::string>{"callto:10.0.0.5"}));
}

TEST_F(LaunchingCommands, WithoutAFocusedRowNothingStarts) {
  EXPECT_EQ(run(kCmdWebpage, std::nullopt, kColIpAddr), 1);   // counts as handled
  EXPECT_EQ(run(kCmdSoftPhone, std::nullopt, kColIpAddr), 0);
  EXPECT_EQ(run(kCmdReboot, std::nullopt, kColIpAddr), 0);
  EXPECT_EQ(run(kCmdDhcp, std::string("AABBCCDDEEFF"), kColIpAddr), 0);  // a MAC no row has
  EXPECT_EQ(run(kCmdUpdate, std::nullopt, kColIpAddr), 1);
  EXPECT_EQ(run(999, std::string("001122334455"), kColIpAddr), 0);      // not a device command
  EXPECT_TRUE(launches_.empty());
}

}  // namespace
}  // namespace durori

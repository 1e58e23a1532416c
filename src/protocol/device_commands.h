// The single-device commands of the device menu, each for the focused row:
// orders broadcast to the phones naming the phone's MAC ("Reboot", "DHCP",
// "Default IP", "BC-Test"), the unicast firmware update ("Update"), and the
// commands that leave the program ("Webpage", "SoftPhone", "open gzfpath"),
// which go to the launchers the layer above connects.
//
// The focused row is named by the MAC the user saw in it (the GUI's copy of
// the row), and found again in the device table under its lock, so a row
// that moved (sort, new phones at the cap) still gets its own order. Every
// order is numbered by the command sequence counter; each send builds its
// own text and destination. Runs on the GUI thread.
#pragma once

#include "protocol/device_table.h"
#include "protocol/transmit_worker.h"
#include "protocol/udp_endpoint.h"
#include "protocol/update_order_note.h"

#include <functional>
#include <optional>
#include <string>

namespace durori {

// Device-menu command identifiers.
enum DeviceCommandId : int {
  kCmdWebpage = 501,
  kCmdReboot = 502,
  kCmdDhcp = 503,
  kCmdDefaultIp = 504,
  kCmdUpdate = 505,
  kCmdSoftPhone = 507,
  kCmdBcTest = 508,
  kCmdOpenGzfPath = 509,
};

// The focused row, by the MAC text of its "mac" cell; nullopt when no row
// has the focus.
using FocusedDevice = std::optional<std::string>;

// What the commands that leave the program do; an empty function does nothing.
struct DeviceLaunchers {
  std::function<void(const std::string& address)> web_page;  // "host[:port]"
  std::function<void(const std::string& target)> softphone;  // host or IP text
  std::function<void()> firmware_folder;
};

struct DeviceCommandContext {
  UdpEndpoint& endpoint;
  DeviceTable& devices;
  const FirmwareSizeLookup& firmware_size;
  const DeviceLaunchers& launchers;
  // Column of the last right-click on the device list (-1 for none):
  // "Webpage" and "SoftPhone" use the "host" cell when it was column 3.
  int right_click_column = -1;
  // Told of every single "Update" order before it is sent; may be empty.
  std::function<void(const UpdateOrderNote& phone)> update_order_sent;
};

// Carries out a device-menu command; returns 1 when it counts as handled.
int device_command(DeviceCommandContext& context, int id, const FocusedDevice& focused);

// Broadcast order `name` ("REBOOT", "DHCP", "DEFIP", "TEST") for the
// focused row. Returns 1 when sent, 0 when no row has the focus.
int send_broadcast_order(DeviceCommandContext& context, const char* name, const FocusedDevice& focused);

// Unicast firmware-update order for the row at `row`.
void send_update_order_to_row(DeviceCommandContext& context, int row);

// The web page address of a row: host (or IP) text, with ":port" when the
// port is not 80 (a "WebPort" outside 1..65535 counts as 80).
std::string web_page_address(const ListRows& rows, int row, int right_click_column);

}  // namespace durori

/*
 * Turns a toolbar command or a list's section name and column index into a fixed tooltip text, or
 * an empty string when nothing matches. Each list has one array of column tips indexed by column
 * position; column_tip picks the array by comparing the section name's text, and tip_at checks the
 * index against that array's length. Nothing is stored or changed, so any thread may call these.
 */
#include "engine/view_tips.h"

#include "engine/settings_list.h"
#include "log/event_log.h"
#include "firmware/firmware_list.h"
#include "protocol/device_columns.h"
#include "engine/runtime.h"
#include "protocol/device_commands.h"

#include <array>
#include <cstring>
#include <span>

namespace durori {
namespace {

// Indexed by device-list column position, so the order must follow those columns; inserting an
// entry shifts the tip of every later column.
constexpr const char* kDeviceColumnTips[] = {
    "Tick the phones a job (\" Update* \", \" Reboot* \") takes; click this title to tick or untick every phone",
    "The phone's model",
    "The firmware version the phone runs",
    "The phone's host name (a right-click on this column opens the web page by host name)",
    "The phone's type",
    "The phone's IPv4 address, where orders are sent",
    "The port of the phone's web server",
    "The phone's network mask",
    "The phone's gateway",
    "The phone's MAC address, which names the phone in every order",
    "The version of the firmware file that fits the phone",
    "The firmware file that fits the phone; an update sends this name",
    "The size in bytes of that firmware file",
    "Download progress during an update, or the phone's answer to the last order, with its outcome",
    "How long the phone has been on, as it reports it",
    "The user name the phone is registered with",
    "The server the phone is registered at",
    "The phone's registration state",
    "A counter the phone reports (\"tc=\")",
    "The phone's circuit board (\"pcb=\"); a firmware file must agree with it",
    "The phone's ROM (\"rom=\"); a firmware file must agree with it",
    "The phone's logo (\"logo=\"); a firmware file with the same logo is preferred",
    "The phone's hardware number (\"phone=\"); a firmware file must agree with it",
    "The sequence number of the last order sent to the phone",
    "The sequence number the phone answered",
    "Not used",
    "Not used",
};

// One entry per FirmwareColumn, from kFwColCheck (0) to kFwColPn (9), so its length equals
// kFirmwareColumnCount (10).
constexpr const char* kFirmwareColumnTips[] = {
    "Tick files for \"Delele Selected\"",
    "The firmware version the file holds",
    "The file's name in the firmware folder",
    "The file's size in bytes",
    "The file's CRC-32 as its head states it",
    "The system the firmware is for",
    "The logo the firmware is for",
    "The circuit board the firmware is for",
    "The ROM the firmware is for",
    "The phone hardware number the firmware is for",
};

constexpr const char* kLogColumnTips[] = {
    "Mark",
    "When the event happened",
    "What happened",
    "A note on the event",
};

// The first entry is the tick column of the network-card list.
constexpr const char* kSettingsColumnTips[] = {
    "Tick the network cards discovery uses (the card the program is tied to cannot be unticked)",
    "The network card",
    "The card's addresses and the phones found through it",
};

// The span takes its length from the array, so each list is bounded by its own entry count.
std::string tip_at(std::span<const char* const> tips, int column) {
  // A negative column or one past the end gives an empty tip: with the firmware tips, column 10 or
  // -1 returns "".
  if (column < 0 || static_cast<size_t>(column) >= tips.size()) return {};
  return tips[static_cast<size_t>(column)];
}

}  // namespace

// Any command without a case, including the list menu commands, falls to the default and gets an
// empty tip.
std::string tool_bar_tip(int command) {
  switch (command) {
    case kCmdScan: return "Scan the network for phones (A, F5)";
    case kCmdClear: return "Empty the device list and the event log";
    case kCmdUpdateAll: return "Update the firmware of every ticked phone";
    case kCmdRebootAll: return "Reboot every ticked phone";
    case kCmdBcTestAll: return "Send the test order to every phone in the list, by broadcast";
    case kCmdUcTestAll: return "Send the test order to every phone in the list, to each address in turn";
    default: return {};
  }
}

// A null section gives an empty tip; the others are matched by text with strcmp, so an equal
// string from any source selects the same list.
std::string column_tip(const char* section, int column) {
  if (section == nullptr) return {};
  if (std::strcmp(section, kDeviceListSection) == 0) return tip_at(kDeviceColumnTips, column);
  if (std::strcmp(section, kFirmwareListSection) == 0) return tip_at(kFirmwareColumnTips, column);
  if (std::strcmp(section, kLogListSection) == 0) return tip_at(kLogColumnTips, column);
  if (std::strcmp(section, kSettingsListSection) == 0) return tip_at(kSettingsColumnTips, column);
  return {};
}

}  // namespace durori

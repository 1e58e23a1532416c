/*
 * Builds the command lists a window draws, each entry pairing a display text with the command
 * identifier the window sends back. Debug mode adds entries to the toolbar and the device menu,
 * and the firmware menu is copied from kFirmwareMenu.
 */
#include "engine/command_tables.h"

#include "engine/runtime.h"
#include "firmware/firmware_list.h"
#include "protocol/device_commands.h"

namespace durori {

std::vector<ToolBarEntry> tool_bar_entries(bool debug_mode) {
  // A separator is the pair {nullptr, 0}.
  constexpr ToolBarEntry kSeparator{nullptr, 0};
  std::vector<ToolBarEntry> entries = {
      kSeparator, {" Durori ", kCmdScan},       kSeparator, {"  Clear ", kCmdClear},     kSeparator,
      {" Update* ", kCmdUpdateAll}, kSeparator, {" Reboot* ", kCmdRebootAll}, kSeparator,
  };
  // The debug buttons come after the trailing separator, each followed by its own, so the toolbar
  // still ends in a separator.
  if (debug_mode) {
    entries.push_back({" bc Test ", kCmdBcTestAll});
    entries.push_back(kSeparator);
    entries.push_back({" uc Test ", kCmdUcTestAll});
    entries.push_back(kSeparator);
  }
  return entries;
}

std::vector<CommandMenuItem> device_menu_items(bool debug_mode) {
  std::vector<CommandMenuItem> items = {{"Webpage", kCmdWebpage}, {"Reboot", kCmdReboot}};
  // The debug items sit between "Reboot" and "DHCP", giving six items normally and eight in debug
  // mode.
  if (debug_mode) {
    items.push_back({"open gzfpath", kCmdOpenGzfPath});
    items.push_back({"BC-Test", kCmdBcTest});
  }
  items.push_back({"DHCP", kCmdDhcp});
  items.push_back({"Default IP", kCmdDefaultIp});
  items.push_back({"Update", kCmdUpdate});
  items.push_back({"SoftPhone", kCmdSoftPhone});
  return items;
}

std::vector<CommandMenuItem> firmware_menu_items() {
  std::vector<CommandMenuItem> items;
  // Text and command are copied in the table's order.
  for (const FirmwareMenuItem& item : kFirmwareMenu) items.push_back({item.text, item.command});
  return items;
}

std::vector<CommandMenuItem> tray_menu_items() {
  return {{"About", kCmdAbout}, {"Restore", kCmdRestore}, {"Exit", kCmdExit}};
}

}  // namespace durori

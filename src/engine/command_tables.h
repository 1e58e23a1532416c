// The window's commands as data, the same for every window of the tool: the
// text toolbar (" Durori ", "  Clear ", " Update* ", " Reboot* ", with
// " bc Test " and " uc Test " added in debug mode, and a separator before,
// between and after the buttons), the device menu (six items, eight in debug
// mode, each a device command), the firmware menu ("Delele This", "Delele
// Selected", "Delele All"), the tray menu ("About", "Restore", "Exit") and
// the main menu's items. The texts are kept byte for byte (blanks and typos
// included); a window draws them and sends back the command identifier.
// Plain constant data; any thread.
#pragma once

#include <vector>

namespace durori {

struct CommandMenuItem {
  const char* text;
  int command;
};

struct ToolBarEntry {
  const char* text;  // nullptr for a separator
  int command;       // 0 for a separator
};

// The toolbar's entries in order, separators included.
std::vector<ToolBarEntry> tool_bar_entries(bool debug_mode);

// The device menu in menu order; "open gzfpath" and "BC-Test" only in debug mode.
std::vector<CommandMenuItem> device_menu_items(bool debug_mode);
// The firmware list's menu in menu order.
std::vector<CommandMenuItem> firmware_menu_items();
// The tray icon's menu in menu order.
std::vector<CommandMenuItem> tray_menu_items();

// The main menu's entries that are not commands of the runtime.
inline constexpr char kFileMenuText[] = "&File";
inline constexpr char kExportMenuText[] = "Export device list...";
inline constexpr char kExitMenuText[] = "E&xit";
inline constexpr char kHelpMenuText[] = "&Help";
inline constexpr char kAboutMenuText[] = "&About ...";

// The tabs of the tab control, left to right.
inline constexpr const char* kTabTitles[] = {"Status", "Firmware", "Setting"};

}  // namespace durori

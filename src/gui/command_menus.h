// The tool's pop-up menus as data and as Qt menus: the device menu (six
// items, eight in debug mode, each a device command) and the firmware menu
// ("Delele This", "Delele Selected", "Delele All"). Each menu action carries
// its command identifier as its data (QAction::data().toInt()).
// GUI thread only.
#pragma once

#include <QMenu>

#include <vector>

namespace durori {

struct CommandMenuItem {
  const char* text;
  int command;
};

// The device menu in menu order; "open gzfpath" and "BC-Test" only in debug mode.
std::vector<CommandMenuItem> device_menu_items(bool debug_mode);
// The firmware list's menu in menu order.
std::vector<CommandMenuItem> firmware_menu_items();

// A menu of plain, enabled text items in the given order. The texts are
// used as they stand (no '&' mnemonics).
QMenu* make_command_menu(const std::vector<CommandMenuItem>& items, QWidget* parent);

// The command identifier an action of such a menu carries.
int action_command(const QAction* action);

}  // namespace durori

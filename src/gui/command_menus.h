// The tool's pop-up menus (their items come from engine/command_tables.h) as Qt menus: the device menu (six
// items, eight in debug mode, each a device command) and the firmware menu
// ("Delele This", "Delele Selected", "Delele All"). Each menu action carries
// its command identifier as its data (QAction::data().toInt()).
// GUI thread only.
#pragma once

#include "engine/command_tables.h"

#include <QMenu>

#include <vector>

namespace durori {

// A menu of plain, enabled text items in the given order. The texts are
// used as they stand (no '&' mnemonics).
QMenu* make_command_menu(const std::vector<CommandMenuItem>& items, QWidget* parent);

// The command identifier an action of such a menu carries.
int action_command(const QAction* action);

}  // namespace durori

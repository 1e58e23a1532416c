#include "gui/command_menus.h"

#include "firmware/firmware_list.h"
#include "protocol/device_commands.h"

#include <QAction>

namespace durori {

std::vector<CommandMenuItem> device_menu_items(bool debug_mode) {
  std::vector<CommandMenuItem> items = {{"Webpage", kCmdWebpage}, {"Reboot", kCmdReboot}};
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
  for (const FirmwareMenuItem& item : kFirmwareMenu) items.push_back({item.text, item.command});
  return items;
}

QMenu* make_command_menu(const std::vector<CommandMenuItem>& items, QWidget* parent) {
  auto* menu = new QMenu(parent);
  for (const CommandMenuItem& item : items) {
    QAction* action = menu->addAction(QString::fromLatin1(item.text));
    action->setData(item.command);
  }
  return menu;
}

int action_command(const QAction* action) {
  bool ok = false;
  const int command = action != nullptr ? action->data().toInt(&ok) : 0;
  return ok ? command : 0;
}

}  // namespace durori

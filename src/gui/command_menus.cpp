/*
 * Builds pop-up menus whose actions carry command identifiers as data, and reads them back.
 */
#include "gui/command_menus.h"

#include <QAction>

namespace durori {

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
  // A null action, or data that is not an integer, gives 0.
  return ok ? command : 0;
}

}  // namespace durori

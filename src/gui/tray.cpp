/*
 * Builds the tray icon and its context menu from the tray menu table. It turns menu choices and
 * clicks on the icon into one signal that carries a command identifier.
 */
#include "gui/tray.h"

#include "engine/command_tables.h"
#include "engine/runtime.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace durori {

Tray::Tray(const QString& tip, const QIcon& icon, Availability available, QObject* parent)
    : QObject(parent), available_(std::move(available)), menu_(new QMenu), icon_(new QSystemTrayIcon(this)) {
  for (const CommandMenuItem& item : tray_menu_items()) {
    QAction* action = menu_->addAction(QString::fromLatin1(item.text));
    action->setData(item.command);
    // The identifier is copied into each lambda, so each action emits its own item's command.
    const int id = item.command;
    connect(action, &QAction::triggered, this, [this, id] { emit command(id); });
  }
  icon_->setIcon(icon);
  icon_->setToolTip(tip);
  icon_->setContextMenu(menu_);
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // A double-click and a single activation both emit Restore.
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) emit command(kCmdRestore);
  });
}

Tray::~Tray() {
  icon_->hide();
  delete menu_;
}

bool Tray::available() const {
  return available_ ? available_() : QSystemTrayIcon::isSystemTrayAvailable();
}

void Tray::show_icon() { icon_->show(); }
void Tray::hide_icon() { icon_->hide(); }
bool Tray::icon_shown() const { return icon_->isVisible(); }

}  // namespace durori

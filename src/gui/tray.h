// The notification-area icon the main window hides into when minimised,
// with its menu "About", "Restore", "Exit" (commands 105, 130, 106). A
// double-click on the icon asks for "Restore" too (some desktops report a
// double-click as two single activations; both count).
//
// Hiding into the tray happens only where the desktop has a system tray:
// whether it has one is asked through a replaceable function (tests pretend
// either way), because a window hidden without an icon could never be
// brought back. The icon is shown only while the window is hidden.
// GUI thread only.
#pragma once

#include <QObject>

#include <functional>

class QMenu;
class QSystemTrayIcon;

namespace durori {

class Tray : public QObject {
  Q_OBJECT

 public:
  using Availability = std::function<bool()>;

  // available empty: QSystemTrayIcon::isSystemTrayAvailable.
  Tray(const QString& tip, const QIcon& icon, Availability available, QObject* parent = nullptr);
  ~Tray() override;

  bool available() const;
  void show_icon();
  void hide_icon();
  bool icon_shown() const;
  QMenu* menu() const { return menu_; }

 signals:
  // A command of the tray menu or the icon: 105, 130 or 106.
  void command(int id);

 private:
  Availability available_;
  QMenu* menu_;
  QSystemTrayIcon* icon_;
};

}  // namespace durori

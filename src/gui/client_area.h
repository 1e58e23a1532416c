// The main window's client area (everything below the menu bar): it holds
// the toolbar, the tab control with the three tab lists, the log list and
// the status bar, and lays them out whenever its size changes (see
// window_layout.h); the status bar's part edges become 120, 240, 320 and
// the client width. GUI thread only.
#pragma once

#include <QWidget>

class QTabWidget;
class QToolBar;

namespace durori {

class ListView;
class PartStatusBar;

class ClientArea : public QWidget {
 public:
  explicit ClientArea(QWidget* parent = nullptr);

  void set_children(QToolBar* tool_bar, QTabWidget* tabs, ListView* log_list, PartStatusBar* status_bar);
  void lay_out();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolBar* tool_bar_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  ListView* log_list_ = nullptr;
  PartStatusBar* status_bar_ = nullptr;
};

}  // namespace durori

// The main window: it owns the Runtime (the tool without windows), builds
// the menu bar, the toolbar, the tab control with the device, firmware and
// settings lists, the log list, the status bar and the tray icon, routes
// every command to the Runtime, and drives the Runtime's schedule from a
// 100 ms timer. It holds no logic of its own: the lists show the core's
// tables through ListTableModel, and every action is a Runtime call.
//
// The File menu exports the device list as CSV ("Export device list...",
// Ctrl+E) and opens the find bar under the device list ("Find...", Ctrl+F;
// see find_bar.h and device_list_filter.h: the filter only hides rows, Esc
// closes the bar and shows every row); Ctrl+C in the device list copies the
// selected rows shown as tab-separated text. Keys: F5 scans (as "A" does),
// Ctrl+Q exits as File/Exit does, F1 opens the manual page through the
// desktop's handler or says "man durori" in a box, Tab and Shift+Tab walk
// the toolbar's buttons, the tabs, the current list, the find bar and the
// log list, F6 and Shift+F6 jump between those parts.
//
// The device list's columns may be dragged to another place: the order is
// kept as [StatusListView] ColumnOrder= (written at exit only once the user
// moved a column, or when one was read at start); "Reset columns" in a
// header's column menu gives back the described order and widths and
// forgets the key. The header of the column last sorted by shows an arrow
// until a row is appended. The firmware delete commands move files to the
// desktop's trash (where that fails, they delete them). Under Wayland, where
// a window cannot learn its position, the placement saves write Width and
// Height only.
//
// Creation follows the tool's fixed order (placement from the INI file, the
// firmware folder, font, tabs and toolbar, the lists with their INI widths,
// status bar, tray, log files, timer). A stored placement that fails its
// test leaves the new 640 x 480 window where the window system puts it; the
// placement it gets is saved once the window is shown. Closing the window runs the shutdown
// sequence (workers, list widths, log files, tray icon, window placement)
// and then emits finished(); the program ends with exit code 0. While phones
// download firmware, every way out the user takes (File/Exit, the tray's
// "Exit", the close box, Alt+F4) asks first (exit_question.h): "Close
// anyway" closes, "Cancel" keeps the window. A termination signal or the
// end of the session closes without asking (close_without_asking).
//
// The places of the run (INI file, firmware folder, log folder) come with
// the options. GUI thread only; the workers reach the window only through
// the tables' change journals.
#pragma once

#include "base/program_paths.h"
#include "engine/runtime.h"
#include "firmware/firmware_list.h"
#include "gui/progress_delegate.h"
#include "gui/tray.h"
#include "protocol/device_commands.h"

#include <QMainWindow>
#include <QPoint>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QDialog;
class QMenu;
class QUrl;
class QTabWidget;
class QToolBar;

namespace durori {

class ClientArea;
class DeviceListFilter;
class FindBar;
class ListTableModel;
class ListView;
class PartStatusBar;

struct MainWindowOptions {
  // The INI file, the firmware folder and the log folder of this run.
  ProgramPaths paths;
  bool debug_mode = false;
  // Off in tests that must not open sockets: nothing then ticks the schedule.
  bool start_timer = true;
  // Whether the desktop has a system tray; empty asks the desktop.
  Tray::Availability tray_available;
  // Runs a modal dialog (the About box, the exit question, a message box);
  // empty runs QDialog::exec. Tests replace it so that nothing blocks.
  std::function<void(QDialog&)> run_modal;
  // Lists the network cards for the Setting tab and for sending; empty asks
  // the system. Tests give a list of their own.
  CardSource list_cards;
  // Asks where to export the device list, given the suggested file path;
  // empty text cancels. Empty: the file dialog. Tests replace it.
  std::function<QString(const QString& suggested)> choose_export_file;
  // Stands in for the window system's choice of where a new window's frame goes,
  // when the stored placement is rejected (tests); empty leaves the choice
  // to the window system.
  std::function<QPoint()> new_window_position;
  // Opens the manual's address (F1) with the desktop's handler; false when
  // there is none (then a help box says "man durori"). Empty: the desktop's.
  // Tests replace it, so that no program is started.
  std::function<bool(const QUrl&)> open_manual;
  // Moves a deleted firmware file into the trash; false lets it be deleted
  // for good. Empty: the desktop's trash (QFile::moveToTrash).
  MoveToTrash move_to_trash;
  // The Qt platform's name ("xcb", "wayland", ...); empty asks Qt. Names
  // starting with "wayland" save only the window's size.
  std::function<QString()> platform_name;
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kTickMilliseconds = 100;

  explicit MainWindow(MainWindowOptions options = {});
  ~MainWindow() override;

  Runtime& runtime() { return *runtime_; }
  bool debug_mode() const { return options_.debug_mode; }

  // Every command of the menus, the toolbar, the tray and the keyboard.
  void run_command(int id);
  // One timer tick: the schedule's tick, then the status bar texts.
  void tick();
  // The shutdown sequence; runs once (closing the window runs it).
  void shut_down();
  // From now on the window closes without the exit question: what a
  // termination signal and the end of the session do before closing it.
  void close_without_asking();
  void skip_exit_question() { exit_unasked_ = true; }
  // While phones download: asks the exit question; true when the user
  // chose "Close anyway" (or nothing is downloading, or asking is skipped).
  bool may_exit();
  bool is_shut_down() const { return shut_down_; }

  // The children, for tests and the test hook.
  QToolBar* tool_bar() const { return tool_bar_; }
  QTabWidget* tabs() const { return tabs_; }
  ListView* device_view() const { return device_view_; }
  ListView* firmware_view() const { return firmware_view_; }
  ListView* settings_view() const { return settings_view_; }
  ListView* log_view() const { return log_view_; }
  ListTableModel* device_model() const { return device_model_.get(); }
  ListTableModel* firmware_model() const { return firmware_model_.get(); }
  ListTableModel* log_model() const { return log_model_.get(); }
  ListTableModel* settings_model() const { return settings_model_.get(); }
  PartStatusBar* status_bar() const { return status_bar_; }
  ClientArea* client_area() const { return client_area_; }
  QMenu* device_menu() const { return device_menu_; }
  QMenu* firmware_menu() const { return firmware_menu_; }
  Tray* tray() const { return tray_; }
  QTimer& timer() { return timer_; }

  FindBar* find_bar() const { return find_bar_; }
  DeviceListFilter* device_filter() const { return device_filter_; }
  QWidget* status_page() const { return status_page_; }

  // The find bar: opened (on the Status tab, the query field focused) and
  // closed (every row shown again, the query emptied).
  void open_find_bar();
  void close_find_bar();
  // "Tick only shown": ticks the rows shown, unticks every other row.
  void tick_only_shown();
  // F1: the manual through the desktop, otherwise the help box.
  void open_help();
  // F6 / Shift+F6: the focus to the next (previous) part of the window.
  void focus_next_part(bool forward);

  // The column of the last right-click on the device list (-1 before any).
  int device_right_click_column() const { return device_right_click_column_; }
  // The device list's focused row, named by the MAC shown in it; none while
  // the find bar's filter hides it.
  FocusedDevice focused_device() const;

  // The tray's restore: the icon goes, the window comes back.
  void restore_from_tray();

  // File menu "Export device list...": asks for a file and writes the list
  // as CSV; true when a file was written.
  bool export_device_list();
  // Ctrl+C in the device list: the selected rows shown, with the header, as
  // tab-separated text on the clipboard.
  void copy_selected_devices();
  // The mark the "notify" cell of a device row gets.
  OutcomeMark outcome_mark(int row) const;

 signals:
  // After every tick.
  void ticked();
  // After the shutdown sequence; the program may end (exit code 0).
  void finished();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void build_menu_bar();
  void build_lists(const std::string& ini_path);
  void show_device_menu(const QPoint& position);
  void show_firmware_menu(const QPoint& position);
  void device_header_clicked(int column);
  void open_about();
  void run_dialog(QDialog& dialog);
  void refresh_status_bar();
  void hide_into_tray();
  void save_placement_once_placed();
  void save_placement(const QRect& normal);
  bool size_only_placement() const;
  void build_status_page();
  void update_find_summary();
  void update_sort_arrow();
  // The widgets Tab walks, in order, each with the part F6 jumps between.
  std::vector<std::pair<QWidget*, int>> focus_stops() const;

  MainWindowOptions options_;
  std::unique_ptr<Runtime> runtime_;
  // Declared after the runtime: they detach from its tables first.
  std::unique_ptr<ListTableModel> log_model_;
  std::unique_ptr<ListTableModel> device_model_;
  std::unique_ptr<ListTableModel> firmware_model_;
  std::unique_ptr<ListTableModel> settings_model_;

  ClientArea* client_area_ = nullptr;
  QToolBar* tool_bar_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QWidget* status_page_ = nullptr;
  ListView* device_view_ = nullptr;
  FindBar* find_bar_ = nullptr;
  QAction* find_escape_ = nullptr;
  DeviceListFilter* device_filter_ = nullptr;
  ListView* firmware_view_ = nullptr;
  ListView* settings_view_ = nullptr;
  ListView* log_view_ = nullptr;
  PartStatusBar* status_bar_ = nullptr;
  QMenu* device_menu_ = nullptr;
  QMenu* firmware_menu_ = nullptr;
  Tray* tray_ = nullptr;
  QTimer timer_;

  int device_right_click_column_ = -1;
  bool column_order_loaded_ = false;  // [StatusListView] ColumnOrder held an order at start
  unsigned long status_version_ = 0;
  bool shut_down_ = false;
  bool exit_unasked_ = false;  // a signal or the session's end closes without the question
  bool asking_exit_ = false;   // the exit question is open
  // The stored placement was rejected: the window's own is saved once it is
  // shown somewhere the save accepts.
  bool placement_unsaved_ = false;
};

}  // namespace durori

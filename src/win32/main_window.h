// The main window on Windows (class "LDXfinder"): it owns the Runtime (the
// tool without windows), builds the menu bar, the text toolbar, the tab
// control, the four lists (virtual list views over the core's tables), the
// status bar with its four parts and the tray icon, routes every command to
// the Runtime, and drives the Runtime's schedule from the 100 ms timer 301.
// It holds no logic of its own: menus, toolbar entries, columns, outcome
// marks, export texts and card ticks come from the engine.
//
// Creation follows the tool's fixed order (placement from the INI file, the
// firmware folder, font, tabs and toolbar, the lists with their INI widths,
// status bar, tray data, log files, timer). Placement and column widths are
// kept in the INI file in 96-DPI units and scaled by the monitor's DPI.
// Every way to close (File/Exit, the tray's "Exit", the close box, Alt+F4)
// asks first while phones download firmware; ending the session closes
// without asking. The shutdown sequence (workers, list widths, log files,
// tray icon, placement) runs when the window is destroyed, then the message
// loop ends with exit code 0.
//
// The find bar (Ctrl+F, File > "Find...") lies under the device list while
// it is open and filters the rows the list shows; with it closed the layout
// is the described one. Keys: Tab/F6 move the focus between the toolbar,
// the current list, the find bar and the log; F5 scans, Ctrl+E exports,
// Ctrl+Q exits, Ctrl+F finds, F1 opens README.txt beside the program. The
// toolbar buttons and the column headers have tooltips; the device list's
// header shows the sort arrow and its column order is kept in the INI file
// once the user moved a column. Deleted firmware files go to the Recycle Bin.
//
// The lists are children of the main window laid over the tab control's
// page, so their notifications reach this window. A worker that changes a
// table wakes the window with one PostMessage, at most once per replay; the
// replays come at most every 40 ms. Window thread only.
#pragma once

#include "base/program_paths.h"
#include "engine/card_settings.h"
#include "engine/exit_question.h"
#include "engine/runtime.h"
#include "win32/list_control.h"

#include <windows.h>
#include <shellapi.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace durori {

struct MainWindowOptions {
  ProgramPaths paths;
  bool debug_mode = false;
  // Off in tests that must not open sockets: nothing then ticks the schedule.
  bool start_timer = true;
  // Lists the network cards; empty asks the system. Tests give their own.
  CardSource list_cards;
  // Replacements for the modal parts, so that tests never block. Empty: the real ones.
  std::function<void(HWND owner)> run_about;
  std::function<std::string(const std::string& suggested)> choose_export_file;
  // Asks the exit question; true for "Close anyway".
  std::function<bool(const ExitQuestion&)> ask_close;
  // Tells the user that something failed (a message box; tests record the text).
  std::function<void(const std::string& text)> report_failure;
  // Shows a pop-up menu and returns the chosen command (0: none).
  std::function<int(HMENU menu, POINT at)> choose_from_menu;
  // Opens a document with its program (F1: README.txt); true when it did. Empty: ShellExecuteW.
  std::function<bool(const std::string& path)> open_document;
  // Shows a message box with a title and a text. Empty: MessageBoxW.
  std::function<void(const std::string& title, const std::string& text)> show_message;
  // Moves a deleted firmware file where it can be brought back. Empty: the Recycle Bin.
  MoveToTrash move_to_trash;
};

// Moves a file into the Recycle Bin (SHFileOperationW, no questions, no
// dialogs); false when it did not.
bool move_to_recycle_bin(const std::string& path);

class MainWindow {
 public:
  static constexpr int kTimerId = 301;
  static constexpr int kTickMilliseconds = 100;
  static constexpr UINT kTrayMessage = WM_USER + 2;
  static constexpr UINT kListsChanged = WM_APP + 1;
  static constexpr int kCmdExport = 120;  // File > "Export device list..."
  static constexpr int kCmdFind = 121;    // File > "Find...", Ctrl+F
  static constexpr int kCmdHelp = 122;    // F1
  static constexpr int kCmdNextPane = 123;      // Tab, F6
  static constexpr int kCmdPreviousPane = 124;  // Shift+Tab, Shift+F6
  static constexpr int kCmdTickOnlyShown = 125;  // the find bar's button
  static constexpr int kCmdCloseFind = 126;      // the find bar's close button, Esc
  static constexpr int kFindEditId = 127;
  enum ListId : int { kLogList = 0, kDeviceList = 1, kFirmwareList = 2, kSettingsList = 3 };

  explicit MainWindow(MainWindowOptions options);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Registers the window class once per process.
  static bool register_class(HINSTANCE instance);
  // Creates the window (hidden) and returns it; nullptr on failure.
  HWND create(HINSTANCE instance);

  HWND hwnd() const { return hwnd_; }
  Runtime& runtime() { return *runtime_; }
  bool is_shut_down() const { return shut_down_; }

  void run_command(int id);
  // The window's keys (the accelerator table): true when the message was one.
  bool translate_key(MSG& message);
  // What the message loop does with each message before dispatching it: the
  // lists' tooltips follow the mouse, then the keys; true when the message
  // was a key of the window (it is then not dispatched).
  bool pre_translate(MSG& message);
  void tick();
  // Every way to close (File/Exit, the tray's "Exit", the close box,
  // Alt+F4): asks the exit question while phones download, then closes;
  // false when the user kept the window open.
  bool request_close();
  // The end of the session: closes without asking.
  void close_without_asking();

  // Children, for tests.
  ListControl& list(ListId id) { return *lists_[static_cast<size_t>(id)]; }
  HWND tool_bar() const { return tool_bar_; }
  HWND tabs() const { return tabs_; }
  HWND status_bar() const { return status_bar_; }
  HMENU tray_menu() const { return tray_menu_; }
  bool tray_icon_shown() const { return tray_icon_shown_; }
  int dpi() const { return dpi_; }
  int device_right_click_column() const { return device_right_click_column_; }
  // The status bar's text of a part, as shown.
  std::string status_text(int part) const;
  // Brings every list up to date with its table now.
  void sync_lists();

  // What the list views' menus and keys do, callable by tests.
  void open_device_menu(int row, int column, POINT at);
  void open_firmware_menu(int row, int column, POINT at);
  void open_column_menu(ListId id, POINT at);
  void header_clicked(int column);
  bool export_device_list();
  // The device list's selected rows with the header, as tab-separated text (empty: none).
  std::string selected_devices_text() const;
  void copy_selected_devices();
  void select_tab(int index);
  void drop_file(const std::string& path);
  void hide_into_tray();
  void restore_from_tray();

  // The find bar.
  void open_find_bar();
  void close_find_bar();
  bool find_bar_open() const { return find_open_; }
  void set_find_text(const std::string& text);  // as if typed
  std::string find_summary() const;
  HWND find_edit() const { return find_edit_; }
  void tick_only_shown();
  // F1.
  void open_help();
  // Tab/F6: the next (or previous) of toolbar, current list, find bar, log.
  void move_focus(bool forward);
  std::vector<HWND> focus_panes() const;
  // The tooltip of a toolbar button, as the toolbar gets it.
  std::string tool_bar_tip_text(int command);

 private:
  static LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void on_create();
  void build_menu_bar();
  void build_tool_bar();
  void build_lists();
  void build_status_bar();
  void lay_out();
  LRESULT on_notify(NMHDR* header);
  void on_lists_changed();
  void on_tray(UINT mouse_message);
  void shut_down();
  void refresh_status_bar();
  void apply_font();
  void apply_icons();
  int choose(HMENU menu, POINT at);
  bool paint_notify_cell(HDC dc, const RECT& cell, int row);
  void build_find_bar();
  void show_find_bar(bool shown);
  void apply_find_filter();
  void refresh_find_summary();
  void reset_columns(ListId id);
  static LRESULT CALLBACK find_edit_subclass(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                             DWORD_PTR self);

  MainWindowOptions options_;
  HWND hwnd_ = nullptr;
  HINSTANCE instance_ = nullptr;
  int dpi_ = 96;
  std::unique_ptr<Runtime> runtime_;
  HFONT font_ = nullptr;
  HWND tool_bar_ = nullptr;
  HWND tabs_ = nullptr;
  HWND status_bar_ = nullptr;
  std::array<std::unique_ptr<ListControl>, 4> lists_;
  HMENU device_menu_ = nullptr;
  HMENU firmware_menu_ = nullptr;
  HMENU tray_menu_ = nullptr;
  NOTIFYICONDATAW tray_{};
  bool tray_icon_shown_ = false;
  int device_right_click_column_ = -1;
  unsigned long status_version_ = 0;
  std::array<std::string, 4> status_texts_;
  bool shut_down_ = false;
  bool closing_ = false;
  bool asking_exit_ = false;  // the exit question is open
  // Replays of the lists: at most one per kReplayInterval.
  static constexpr int kReplayTimerId = 302;
  static constexpr DWORD kReplayInterval = 40;
  DWORD last_replay_ = 0;
  bool replay_timer_set_ = false;
  bool placement_loaded_ = false;
  HACCEL accelerators_ = nullptr;
  // The find bar's controls, hidden while it is closed.
  bool find_open_ = false;
  HWND find_label_ = nullptr;
  HWND find_edit_ = nullptr;
  HWND find_summary_ = nullptr;
  HWND find_tick_ = nullptr;
  HWND find_close_ = nullptr;
  std::string find_summary_text_;
  // The device list's column order: kept when loaded or moved by the user.
  bool column_order_kept_ = false;
  std::wstring tip_text_;  // the toolbar tooltip handed out last
};

}  // namespace durori

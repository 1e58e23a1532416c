/*
 * Builds and runs the Windows main window: a menu bar, a toolbar, a tab control over the device,
 * firmware and settings lists, the log list beneath, a find bar, a four-part status bar and a tray
 * icon. window_procedure finds the object from the window's user data and hands each message to
 * handle(). on_create builds the Runtime before the lists, because the lists draw from its tables.
 * Each list's wake posts kListsChanged from any thread, and on_lists_changed throttles these into
 * sync_lists() replays on the window thread. Menu, accelerator and toolbar commands all go through
 * run_command into the Runtime; closing goes through request_close, and WM_DESTROY runs shut_down,
 * which stops the workers before saving column widths, column order and the window placement.
 */
#include "win32/main_window.h"

#include "base/column_table.h"
#include "base/text_table.h"
#include "engine/column_order.h"
#include "engine/command_tables.h"
#include "engine/device_export.h"
#include "engine/device_filter.h"
#include "engine/outcome_marks.h"
#include "engine/program_identity.h"
#include "engine/settings.h"
#include "engine/settings_list.h"
#include "engine/view_tips.h"
#include "firmware/firmware_list.h"
#include "log/event_log.h"
#include "platform/wide_text_win32.h"
#include "protocol/device_columns.h"
#include "protocol/device_sort.h"
#include "win32/dialogs.h"
#include "win32/dpi.h"
#include "win32/resource_ids.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <numeric>

namespace durori {
namespace {

// Identifiers given to the child windows; kTrayIconId is the tray icon's uID and is checked
// against wparam when a tray message arrives.
constexpr int kTabControlId = 302;
constexpr int kLogListId = 304;
constexpr int kDeviceListId = 305;
constexpr int kSettingsListId = 306;
constexpr int kFirmwareListId = 310;
constexpr int kTrayIconId = 1000;

// Falls back to kBaseDpi when there is no window yet or GetDpiForWindow returns 0.
int window_dpi(HWND hwnd) {
  const UINT dpi = hwnd != nullptr ? GetDpiForWindow(hwnd) : 0;
  return dpi > 0 ? static_cast<int>(dpi) : kBaseDpi;
}

// Each item's identifier is its command number, so the value choose() returns can go straight to
// run_command. The caller owns the returned menu and destroys it.
HMENU command_menu(const std::vector<CommandMenuItem>& items) {
  HMENU menu = CreatePopupMenu();
  for (const CommandMenuItem& item : items) {
    AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(item.command), to_wide(item.text).c_str());
  }
  return menu;
}

// The text a status-bar part shows: UTF-8 when it is, otherwise each byte as a character.
std::wstring display_text(const std::string& bytes) {
  // A round trip decides the reading: when converting to UTF-16 and back yields the same bytes,
  // the text is taken as UTF-8; otherwise every byte becomes the UTF-16 unit of the same value.
  const std::wstring wide = to_wide(bytes);
  if (to_utf8(wide) == bytes) return wide;
  std::wstring latin;
  for (unsigned char c : bytes) latin.push_back(static_cast<wchar_t>(c));
  return latin;
}

void draw_mark(HDC dc, const RECT& square, OutcomeMark mark) {
  // The None mark and squares narrower than 4 pixels draw nothing. The pen is a sixth of the side
  // but at least 2 pixels wide: a side of 18 gives 3.
  const int side = square.right - square.left;
  if (mark == OutcomeMark::None || side < 4) return;
  HPEN pen = CreatePen(PS_SOLID, std::max(2, side / 6), mark == OutcomeMark::Success ? RGB(0, 128, 0) : RGB(192, 0, 0));
  HGDIOBJ old = SelectObject(dc, pen);
  // The mark is inset by 2 pixels. For a square from 0 to 20 this gives l=2, t=2, r=18, b=18, and
  // the tick runs through (2,10), (8,18) and (18,2): down from the left at 55% of the height, to
  // the bottom at 38% of the width, up to the top right.
  const int l = static_cast<int>(square.left) + 2, t = static_cast<int>(square.top) + 2;
  const int r = static_cast<int>(square.right) - 2, b = static_cast<int>(square.bottom) - 2;
  if (mark == OutcomeMark::Success) {
    const POINT points[3] = {{l, t + (b - t) * 55 / 100}, {l + (r - l) * 38 / 100, b}, {r, t}};
    Polyline(dc, points, 3);
  } else {
    MoveToEx(dc, l, t, nullptr);
    LineTo(dc, r, b);
    MoveToEx(dc, r, t, nullptr);
    LineTo(dc, l, b);
  }
  // The previous pen goes back into the device context before ours is deleted, because a pen still
  // selected into a DC must not be deleted.
  SelectObject(dc, old);
  DeleteObject(pen);
}

// The tooltips of a list's column headers.
std::vector<std::string> header_tips(const char* section, int count) {
  // One tip per column index, looked up under the list's section name; the result lines up with
  // the columns by position.
  std::vector<std::string> tips;
  for (int c = 0; c < count; ++c) tips.push_back(column_tip(section, c));
  return tips;
}

// The program's icon at the size a DPI asks for (system metric: SM_CXICON or SM_CXSMICON).
HICON program_icon(HINSTANCE instance, int metric, int dpi) {
  const int side = GetSystemMetricsForDpi(metric, static_cast<UINT>(dpi));
  // The icon group's image of that size, or the next larger one scaled down.
  return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON, side, side, 0));
}

}  // namespace

// Sends a file to the Recycle Bin through the shell. It reports success only when SHFileOperationW
// returns 0, no operation was aborted, and the path no longer exists afterwards.
bool move_to_recycle_bin(const std::string& path) {
  std::wstring from = to_wide(path);
  // The shell operation wants backslash separators, so forward slashes in the path are turned into
  // backslashes.
  std::replace(from.begin(), from.end(), L'/', L'\\');
  from.push_back(L'\0');  // the list of names ends with an empty one
  SHFILEOPSTRUCTW operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  // FOF_ALLOWUNDO makes the delete go to the Recycle Bin; the other flags suppress the
  // confirmation, error and progress dialogs.
  operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
  return SHFileOperationW(&operation) == 0 && !operation.fAnyOperationsAborted &&
         GetFileAttributesW(from.c_str()) == INVALID_FILE_ATTRIBUTES;
}

MainWindow::MainWindow(MainWindowOptions options) : options_(std::move(options)) {}

// Teardown order matters: the window is destroyed with closing_ set so request_close does not ask
// again, workers are stopped if shut_down never ran, the lists detach from the tables, and only
// then is the Runtime that owns those tables released.
MainWindow::~MainWindow() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) {
    closing_ = true;
    DestroyWindow(hwnd_);
  }
  if (runtime_ && !shut_down_) runtime_->stop_workers();
  for (auto& list : lists_) list.reset();  // detach from the tables once the workers are gone
  runtime_.reset();
  if (font_ != nullptr) DeleteObject(font_);
  if (accelerators_ != nullptr) DestroyAcceleratorTable(accelerators_);
}

// The class is registered once per process; after a failed registration the flag stays false, so
// the next call tries again.
bool MainWindow::register_class(HINSTANCE instance) {
  static bool registered = false;
  if (registered) return true;
  const std::wstring name = to_wide(kWindowClassName);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = window_procedure;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_PROGRAM));
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_PROGRAM_SMALL), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  // Class backgrounds take a system colour index plus one in place of a brush handle.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name.c_str();
  registered = RegisterClassExW(&wc) != 0;
  return registered;
}

// The handle is not taken from CreateWindowExW's result: window_procedure stores it in hwnd_
// during WM_NCCREATE, so hwnd_ stays nullptr if creation never got that far.
HWND MainWindow::create(HINSTANCE instance) {
  instance_ = instance;
  if (!register_class(instance)) return nullptr;
  const std::wstring title = to_wide(window_title());
  const std::wstring name = to_wide(kWindowClassName);
  CreateWindowExW(WS_EX_ACCEPTFILES, name.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                  CW_USEDEFAULT, CW_USEDEFAULT, 640, 480, nullptr, nullptr, instance, this);
  return hwnd_;
}

LRESULT CALLBACK MainWindow::window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  MainWindow* self = nullptr;
  // The object pointer travels in lpCreateParams and is kept in GWLP_USERDATA for later messages.
  // Messages that arrive before WM_NCCREATE find no object and go to DefWindowProcW.
  if (message == WM_NCCREATE) {
    self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return self->handle(message, wparam, lparam);
}

LRESULT MainWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: on_create(); return 0;
    case WM_SIZE:
      // Minimising hides the window into the tray instead of leaving it on the taskbar; every
      // other size change lays the children out again.
      if (wparam == SIZE_MINIMIZED) {
        hide_into_tray();
      } else {
        lay_out();
      }
      return 0;
    case WM_NOTIFY: return on_notify(reinterpret_cast<NMHDR*>(lparam));
    // A plain A or a typed while the main window itself has the keyboard starts a scan.
    case WM_CHAR:
      if (wparam == 'A' || wparam == 'a') run_command(kCmdScan);
      return 0;
    case WM_COMMAND:
      // Every edit change in the find box re-filters the device list. Its other notifications are
      // swallowed here, so its identifier never reaches run_command.
      if (LOWORD(wparam) == kFindEditId) {
        if (HIWORD(wparam) == EN_CHANGE) apply_find_filter();
        return 0;
      }
      run_command(LOWORD(wparam));
      return 0;
    // The replay timer fires only once: it is killed here and the flag is cleared, so
    // on_lists_changed may arm it again. Any other timer runs the periodic tick.
    case WM_TIMER:
      if (wparam == kReplayTimerId) {
        KillTimer(hwnd_, kReplayTimerId);
        replay_timer_set_ = false;
        sync_lists();
      } else {
        tick();
      }
      return 0;
    case WM_DROPFILES: {
      HDROP drop = reinterpret_cast<HDROP>(wparam);
      // Only the first dropped file is used; the buffer holds MAX_PATH * 4 wide characters.
      wchar_t path[MAX_PATH * 4] = {};
      if (DragQueryFileW(drop, 0, path, static_cast<UINT>(std::size(path))) > 0) drop_file(to_utf8(path));
      DragFinish(drop);
      return 0;
    }
    case kTrayMessage:
      if (wparam == kTrayIconId) on_tray(static_cast<UINT>(lparam));
      return 0;
    case kListsChanged: on_lists_changed(); return 0;
    // Only a right-click on one of the lists' headers opens the column menu. lparam holds screen
    // coordinates, which choose() uses as they are.
    case WM_CONTEXTMENU: {
      const HWND source = reinterpret_cast<HWND>(wparam);
      POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      for (int i = 0; i < 4; ++i) {
        if (lists_[static_cast<size_t>(i)] && source == ListView_GetHeader(lists_[static_cast<size_t>(i)]->hwnd())) {
          open_column_menu(static_cast<ListId>(i), at);
          return 0;
        }
      }
      return 0;
    }
    // The new DPI comes in the high word. Font, icons and column widths follow it before the
    // window takes the suggested rectangle, so the WM_SIZE raised by SetWindowPos lays out with
    // the new sizes.
    case WM_DPICHANGED: {
      dpi_ = HIWORD(wparam);
      apply_font();
      apply_icons();
      for (auto& list : lists_) {
        if (list) list->set_dpi(dpi_);
      }
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CLOSE: request_close(); return 0;
    // The program always agrees to let the session end; WM_ENDSESSION then closes without asking.
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
      // The session ends: close without asking (the system will not wait for an answer).
      if (wparam) close_without_asking();
      return 0;
    case WM_DESTROY:
      // shut_down saves everything before PostQuitMessage, which makes the message loop in WinMain
      // return.
      shut_down();
      PostQuitMessage(0);
      return 0;
    default: return DefWindowProcW(hwnd_, message, wparam, lparam);
  }
}

void MainWindow::on_create() {
  const std::string& ini = options_.paths.ini_path;
  // The placement is stored in 96-DPI units. The window first moves to the stored numbers
  // unscaled, which shows which monitor it lies on and so which DPI applies, then moves again
  // scaled by dpi/96: a stored 640 x 480 on a 144-DPI monitor becomes 960 x 720.
  dpi_ = window_dpi(hwnd_);
  // The stored placement, scaled by the DPI of the monitor it lies on.
  if (const std::optional<WindowPlacement> placement = load_window_placement(ini)) {
    SetWindowPos(hwnd_, nullptr, placement->x, placement->y, placement->width, placement->height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    dpi_ = window_dpi(hwnd_);
    SetWindowPos(hwnd_, nullptr, scale_to_dpi(placement->x, dpi_), scale_to_dpi(placement->y, dpi_),
                 scale_to_dpi(placement->width, dpi_), scale_to_dpi(placement->height, dpi_),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    placement_loaded_ = true;
  } else {
    // With no stored placement the window keeps the position the system chose and gets 640 x 480
    // scaled to the current DPI.
    SetWindowPos(hwnd_, nullptr, 0, 0, scale_to_dpi(640, dpi_), scale_to_dpi(480, dpi_),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  }

  RuntimeConfig config;
  config.debug_mode = options_.debug_mode;
  config.ini_path = ini;
  config.firmware_dir = options_.paths.firmware_dir;
  config.list_cards = options_.list_cards;
  // The Runtime is built before any child window, because build_lists reads its device, firmware
  // and settings tables.
  runtime_ = std::make_unique<Runtime>(std::move(config));  // makes the firmware folder
  runtime_->set_restore_action([this] { restore_from_tray(); });
  // An injected move_to_trash from the options takes precedence over the Recycle Bin helper.
  runtime_->set_move_to_trash(options_.move_to_trash ? options_.move_to_trash : MoveToTrash(move_to_recycle_bin));

  build_menu_bar();
  tabs_ = CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_BORDER, 0, 0, 10, 10,
                          hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTabControlId)), instance_, nullptr);
  int index = 0;
  for (const char* title : kTabTitles) {
    std::wstring text = to_wide(title);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text.data();
    TabCtrl_InsertItem(tabs_, index++, &item);
  }
  build_tool_bar();
  build_lists();
  build_find_bar();
  // At start the device and log lists are shown; the firmware and settings lists appear only
  // through select_tab.
  ShowWindow(list(kDeviceList).hwnd(), SW_SHOW);
  ShowWindow(list(kLogList).hwnd(), SW_SHOW);
  build_status_bar();
  apply_font();

  tray_.cbSize = sizeof tray_;
  tray_.hWnd = hwnd_;
  tray_.uID = kTrayIconId;
  tray_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  tray_.uCallbackMessage = kTrayMessage;
  apply_icons();
  std::wcsncpy(tray_.szTip, to_wide(window_title()).c_str(), std::size(tray_.szTip) - 1);
  tray_menu_ = command_menu(tray_menu_items());

  // pre_translate offers every message from the loop to this table before dispatch, so these keys
  // work whichever child has the focus, Tab and Shift+Tab included.
  ACCEL keys[] = {
      {FALT | FVIRTKEY, VK_OEM_2, kCmdAbout},           // Alt+/
      {FALT | FSHIFT | FVIRTKEY, VK_OEM_2, kCmdAbout},  // Alt+? (Shift+/ on many layouts)
      {FVIRTKEY, VK_F5, kCmdScan},
      {FCONTROL | FVIRTKEY, 'E', kCmdExport},
      {FCONTROL | FVIRTKEY, 'Q', kCmdExit},
      {FCONTROL | FVIRTKEY, 'F', kCmdFind},
      {FVIRTKEY, VK_F1, kCmdHelp},
      {FVIRTKEY, VK_TAB, kCmdNextPane},
      {FSHIFT | FVIRTKEY, VK_TAB, kCmdPreviousPane},
      {FVIRTKEY, VK_F6, kCmdNextPane},
      {FSHIFT | FVIRTKEY, VK_F6, kCmdPreviousPane},
  };
  accelerators_ = CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));
  event_log().open_files(ini, options_.paths.log_dir);
  // Without start_timer no periodic tick runs, so the runtime is not ticked and the status bar is
  // never refreshed.
  if (options_.start_timer) SetTimer(hwnd_, kTimerId, kTickMilliseconds, nullptr);
  // The first real layout: size messages that arrived before the children existed returned early
  // from lay_out.
  lay_out();
}

void MainWindow::build_menu_bar() {
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, kCmdExport, to_wide(kExportMenuText).c_str());
  AppendMenuW(file, MF_STRING, kCmdFind, to_wide(kFindMenuText).c_str());
  AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(file, MF_STRING, kCmdExit, to_wide(kExitMenuText).c_str());
  HMENU help = CreatePopupMenu();
  AppendMenuW(help, MF_STRING, kCmdAbout, to_wide(kAboutMenuText).c_str());
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), to_wide(kFileMenuText).c_str());
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), to_wide(kHelpMenuText).c_str());
  SetMenu(hwnd_, bar);
}

void MainWindow::build_tool_bar() {
  tool_bar_ = CreateWindowExW(0, TOOLBARCLASSNAMEW, L"",
                              WS_CHILD | WS_VISIBLE | TBSTYLE_TOOLTIPS | TBSTYLE_FLAT | TBSTYLE_LIST | TBSTYLE_TRANSPARENT,
                              100, 100, 0, 0, hwnd_, nullptr, instance_, nullptr);
  SendMessageW(tool_bar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  SendMessageW(tool_bar_, TB_SETINDENT, static_cast<WPARAM>(scale_to_dpi(5, dpi_)), 0);
  for (const ToolBarEntry& entry : tool_bar_entries(options_.debug_mode)) {
    TBBUTTON button{};
    // An entry without text becomes a separator button.
    if (entry.text == nullptr) {
      button.fsStyle = BTNS_SEP;
      SendMessageW(tool_bar_, TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&button));
      continue;
    }
    std::wstring text = to_wide(entry.text);
    text.push_back(L'\0');  // the list of strings ends with an empty one
    const LRESULT string_index = SendMessageW(tool_bar_, TB_ADDSTRINGW, 0, reinterpret_cast<LPARAM>(text.c_str()));
    button.iBitmap = I_IMAGENONE;
    button.idCommand = entry.command;
    button.fsState = TBSTATE_ENABLED;
    button.fsStyle = BTNS_AUTOSIZE | BTNS_BUTTON;
    // iString is the index TB_ADDSTRINGW returned for this button's text.
    button.iString = string_index;
    SendMessageW(tool_bar_, TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&button));
  }
  SendMessageW(tool_bar_, TB_AUTOSIZE, 0, 0);
}

void MainWindow::build_lists() {
  const std::string& ini = options_.paths.ini_path;
  // Widths are read in the order log, device, firmware, settings.
  ColumnTable log_columns = log_list_columns();
  load_column_widths(kLogListSection, log_columns, ini);
  ColumnTable device_columns = device_list_columns();
  hide_debug_columns(device_columns, options_.debug_mode);  // before the INI file, which may show them
  load_column_widths(kDeviceListSection, device_columns, ini);
  ColumnTable firmware_columns = firmware_list_columns();
  load_column_widths(kFirmwareListSection, firmware_columns, ini);
  ColumnTable settings_columns = settings_list_columns();
  load_column_widths(kSettingsListSection, settings_columns, ini);

  const HWND window = hwnd_;
  // Makes one wake callback per list. PostMessageW is used because the wake may run on any worker
  // thread; on_lists_changed replays all four lists whichever one posted.
  auto waker = [window](int id) {
    return [window, id] { PostMessageW(window, kListsChanged, static_cast<WPARAM>(id), 0); };
  };
  ListControl::Options log_rows;
  log_rows.follow_newest = true;
  lists_[kLogList] = std::make_unique<ListControl>(hwnd_, kLogListId, event_log().list(), log_columns, log_list_columns(),
                                                   log_rows, dpi_, waker(kLogList));
  ListControl::Options device_rows;
  device_rows.checkable = true;
  device_rows.key_column = kColMac;
  ListControl::Options firmware_rows;
  firmware_rows.checkable = true;
  firmware_rows.key_column = kFwColFile;
  ListControl::Options card_rows;
  card_rows.checkable = true;
  card_rows.key_column = kSetColItem;
  lists_[kDeviceList] = std::make_unique<ListControl>(
      hwnd_, kDeviceListId, runtime_->devices().list(), device_columns, device_list_columns(),
      device_rows, dpi_, waker(kDeviceList));
  // Only the device list's notify column is painted by hand; the painter ignores the column number
  // it is given.
  lists_[kDeviceList]->set_cell_painter(kColNotify, [this](HDC dc, const RECT& cell, int row, int) {
    return paint_notify_cell(dc, cell, row);
  });
  lists_[kFirmwareList] = std::make_unique<ListControl>(
      hwnd_, kFirmwareListId, runtime_->firmware().table(), firmware_columns, firmware_list_columns(),
      firmware_rows, dpi_, waker(kFirmwareList));
  // The check rule looks the settings list up when it is called, not when it is made, so it may be
  // set before that list exists. It judges a mirror row by the text of its item cell.
  card_rows.row_enabled = [this](int row) {
    return runtime_->card_settings().selectable(list(kSettingsList).mirror().cell(row, kSetColItem));
  };
  lists_[kSettingsList] = std::make_unique<ListControl>(hwnd_, kSettingsListId, runtime_->settings(), settings_columns,
                                                        settings_list_columns(), std::move(card_rows), dpi_,
                                                        waker(kSettingsList));
  const std::pair<ListId, const char*> sections[] = {{kLogList, kLogListSection},
                                                     {kDeviceList, kDeviceListSection},
                                                     {kFirmwareList, kFirmwareListSection},
                                                     {kSettingsList, kSettingsListSection}};
  for (const auto& [id, section] : sections) {
    list(id).set_header_tips(header_tips(section, list(id).mirror().column_count()));
  }
  // The device list's column order, when the user moved a column in an earlier run.
  if (const auto order = load_column_order(ini, kDeviceListSection, kDeviceColumnCount)) {
    list(kDeviceList).set_column_order(*order);
    column_order_kept_ = true;
  }
  device_menu_ = command_menu(device_menu_items(options_.debug_mode));
  firmware_menu_ = command_menu(firmware_menu_items());
  // The first replay fills all four lists from their tables.
  sync_lists();
}

void MainWindow::build_status_bar() {
  status_bar_ = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | SBARS_SIZEGRIP, 0, 0, 0, 0, hwnd_, nullptr,
                                instance_, nullptr);
  if (status_bar_ == nullptr) return;
  // The parts start with zero width; lay_out sets the real edges as soon as the window has a size.
  int edges[4] = {0, 0, 0, 0};
  SendMessageW(status_bar_, SB_SETPARTS, 4, reinterpret_cast<LPARAM>(edges));
  ShowWindow(status_bar_, SW_SHOW);
}

void MainWindow::apply_icons() {
  // The window's and the tray's icons at the sizes this DPI asks for; the old ones go.
  HICON big = program_icon(instance_, SM_CXICON, dpi_);
  HICON small = program_icon(instance_, SM_CXSMICON, dpi_);
  HICON old_big = reinterpret_cast<HICON>(SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)));
  HICON old_small = reinterpret_cast<HICON>(SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small)));
  HICON old_tray = tray_.hIcon;
  // The tray gets its own icon handle, so that each of the three handles can be destroyed on its
  // own at the next DPI change.
  tray_.hIcon = program_icon(instance_, SM_CXSMICON, dpi_);
  // While the icon is in the tray only its image is updated; the full flags go back afterwards, so
  // a later NIM_ADD carries the callback message and the tip as well.
  if (tray_icon_shown_) {
    tray_.uFlags = NIF_ICON;
    Shell_NotifyIconW(NIM_MODIFY, &tray_);
    tray_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  }
  // WM_SETICON returns the icon it replaced; the replaced icons and the old tray icon are
  // destroyed once nothing uses them.
  for (HICON icon : {old_big, old_small, old_tray}) {
    if (icon != nullptr) DestroyIcon(icon);
  }
}

void MainWindow::apply_font() {
  HFONT old = font_;
  LOGFONTW description{};
  // A positive height asks for a 14-unit character cell at 96 DPI, scaled to the window's DPI. The
  // old font is deleted only after every control has been given the new one.
  description.lfHeight = scale_to_dpi(14, dpi_);
  description.lfCharSet = DEFAULT_CHARSET;
  std::wcsncpy(description.lfFaceName, L"Arial", LF_FACESIZE - 1);
  font_ = CreateFontIndirectW(&description);
  const WPARAM font = reinterpret_cast<WPARAM>(font_);
  if (tabs_ != nullptr) SendMessageW(tabs_, WM_SETFONT, font, FALSE);
  if (status_bar_ != nullptr) SendMessageW(status_bar_, WM_SETFONT, font, FALSE);
  for (auto& list : lists_) {
    if (list) SendMessageW(list->hwnd(), WM_SETFONT, font, FALSE);
  }
  if (old != nullptr) DeleteObject(old);
}

void MainWindow::lay_out() {
  if (tabs_ == nullptr || !lists_[kLogList]) return;  // the size message of the placement comes before the children
  RECT client{};
  GetClientRect(hwnd_, &client);
  const int w = client.right, h = client.bottom;
  int s = 0;
  if (status_bar_ != nullptr) {
    // The first three part edges sit at 120, 240 and 320 units scaled to the DPI; the last part
    // reaches the right edge of the window.
    const int edges[4] = {scale_to_dpi(120, dpi_), scale_to_dpi(240, dpi_), scale_to_dpi(320, dpi_), w};
    SendMessageW(status_bar_, SB_SETPARTS, 4, reinterpret_cast<LPARAM>(edges));
    SendMessageW(status_bar_, WM_SIZE, 0, MAKELPARAM(w, h));
    RECT r{};
    GetWindowRect(status_bar_, &r);
    s = r.bottom - r.top;
  }
  int t = 0;
  if (tool_bar_ != nullptr) {
    SendMessageW(tool_bar_, TB_AUTOSIZE, 0, 0);
    RECT r{};
    GetWindowRect(tool_bar_, &r);
    t = r.bottom - r.top;
  }
  // The log list takes a quarter of the client height just above the status bar, and its client
  // height then decides how tall the tabs are. Example: h=600, status 22 and toolbar 30 high give
  // a log 150 high at y=428; with a log client height of 146, the tab control is 600-30-22-146-7 =
  // 395 high.
  const int l = h / 4;
  HWND log = list(kLogList).hwnd();
  MoveWindow(log, 3, h - s - l, std::max(0, w - 7), l, TRUE);
  RECT log_client{};
  GetClientRect(log, &log_client);
  const int k = log_client.bottom;
  const int tab_x = 3, tab_y = t + 3, tab_w = std::max(0, w - 7), tab_h = std::max(0, h - t - s - k - 7);
  MoveWindow(tabs_, tab_x, tab_y, tab_w, tab_h, TRUE);
  RECT tab_client{};
  GetClientRect(tabs_, &tab_client);
  // The lists lie over the tab control's page (they are the main window's children).
  const int top = scale_to_dpi(22, dpi_);
  const int list_w = std::max(0, static_cast<int>(tab_client.right) - 7);
  const int list_h = std::max(0, static_cast<int>(tab_client.bottom) - top - 4);
  // The find bar, while open, takes the bottom of the device list's place.
  const int bar_h = find_open_ ? std::min(list_h, scale_to_dpi(28, dpi_)) : 0;
  for (ListId id : {kDeviceList, kFirmwareList, kSettingsList}) {
    HWND hwnd = list(id).hwnd();
    // The device list gives up the find bar's height at its bottom; the firmware and settings
    // lists keep the full page.
    MoveWindow(hwnd, tab_x + 3, tab_y + top, list_w, id == kDeviceList ? list_h - bar_h : list_h, TRUE);
    // The lists are raised above their sibling tab control, so they paint over its page.
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  if (find_open_ && find_edit_ != nullptr) {
    // The bar's row is centred vertically. Label and edit are placed from the left, the close and
    // tick buttons from the right, and the summary fills the space between them, never narrower
    // than zero.
    const int x0 = tab_x + 3, y0 = tab_y + top + list_h - bar_h;
    const int gap = scale_to_dpi(6, dpi_), row_h = scale_to_dpi(22, dpi_), y = y0 + (bar_h - row_h) / 2;
    const int label_w = scale_to_dpi(36, dpi_), edit_w = scale_to_dpi(200, dpi_);
    const int tick_w = scale_to_dpi(110, dpi_), close_w = scale_to_dpi(56, dpi_);
    int x = x0 + gap;
    MoveWindow(find_label_, x, y + scale_to_dpi(3, dpi_), label_w, row_h - scale_to_dpi(3, dpi_), TRUE);
    x += label_w;
    MoveWindow(find_edit_, x, y, edit_w, row_h, TRUE);
    x += edit_w + gap;
    const int right = x0 + list_w - gap;
    MoveWindow(find_close_, right - close_w, y, close_w, row_h, TRUE);
    MoveWindow(find_tick_, right - close_w - gap - tick_w, y, tick_w, row_h, TRUE);
    MoveWindow(find_summary_, x, y + scale_to_dpi(3, dpi_), std::max(0, right - close_w - 2 * gap - tick_w - x),
               row_h - scale_to_dpi(3, dpi_), TRUE);
  }
}

void MainWindow::build_find_bar() {
  // None of the bar's controls gets WS_VISIBLE: they stay hidden until show_find_bar shows them.
  auto make = [this](const wchar_t* type, const std::string& text, DWORD style, int id, DWORD extended = 0) {
    return CreateWindowExW(extended, type, to_wide(text).c_str(), WS_CHILD | style, 0, 0, 10, 10, hwnd_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
  };
  find_label_ = make(L"STATIC", kFindBarLabel, SS_LEFT | SS_NOPREFIX, 0);
  find_edit_ = make(L"EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, kFindEditId, WS_EX_CLIENTEDGE);
  find_summary_ = make(L"STATIC", "", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0);
  find_tick_ = make(L"BUTTON", kTickOnlyShownText, WS_TABSTOP | BS_PUSHBUTTON, kCmdTickOnlyShown);
  // "Close" in words, so that a screen reader names the button (an "X" would be read as a letter).
  find_close_ = make(L"BUTTON", "Close", WS_TABSTOP | BS_PUSHBUTTON, kCmdCloseFind);
  // The search text is limited to 200 characters.
  SendMessageW(find_edit_, EM_SETLIMITTEXT, 200, 0);
  // The subclass gives the find edit its own handling of Escape, Enter and the Down arrow.
  SetWindowSubclass(find_edit_, find_edit_subclass, 1, reinterpret_cast<DWORD_PTR>(this));
  // Tooltips of the bar's parts.
  HWND tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, instance_,
                              nullptr);
  if (tips != nullptr) {
    SendMessageW(tips, TTM_SETMAXTIPWIDTH, 0, scale_to_dpi(420, dpi_));
    const std::pair<HWND, const char*> tools[] = {
        {find_edit_, kFindBarTip}, {find_tick_, kTickOnlyShownTip}, {find_close_, kCloseFindBarTip}};
    for (const auto& [control, text] : tools) {
      std::wstring wide = to_wide(text);
      TTTOOLINFOW tool{};
      tool.cbSize = sizeof tool;
      // TTF_SUBCLASS lets the tooltip watch each tool's mouse messages itself; with TTF_IDISHWND
      // the tool's uId is its window handle.
      tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
      tool.hwnd = hwnd_;
      tool.uId = reinterpret_cast<UINT_PTR>(control);
      tool.lpszText = wide.data();
      SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
  }
}

LRESULT CALLBACK MainWindow::find_edit_subclass(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                                DWORD_PTR self_data) {
  auto* self = reinterpret_cast<MainWindow*>(self_data);
  // Escape closes the bar; Enter and the Down arrow move the focus to the device list. The
  // matching WM_CHAR messages are swallowed, so the edit does not beep.
  if (message == WM_KEYDOWN && wparam == VK_ESCAPE) {
    self->close_find_bar();
    return 0;
  }
  if (message == WM_KEYDOWN && (wparam == VK_RETURN || wparam == VK_DOWN)) {
    SetFocus(self->list(kDeviceList).hwnd());  // on to the phones found
    return 0;
  }
  if (message == WM_CHAR && (wparam == 27 || wparam == L'\r')) return 0;  // no beep
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

void MainWindow::show_find_bar(bool shown) {
  for (HWND control : {find_label_, find_edit_, find_summary_, find_tick_, find_close_}) {
    if (control != nullptr) ShowWindow(control, shown ? SW_SHOW : SW_HIDE);
  }
}

// Opening always switches to the device tab. Only the first opening lays out, shows the bar and
// filters with the text already in the edit; every call focuses the edit and selects its whole
// text.
void MainWindow::open_find_bar() {
  if (find_edit_ == nullptr) return;
  select_tab(0);
  if (!find_open_) {
    find_open_ = true;
    lay_out();
    show_find_bar(true);
    apply_find_filter();
  }
  SetFocus(find_edit_);
  SendMessageW(find_edit_, EM_SETSEL, 0, -1);
}

void MainWindow::close_find_bar() {
  if (!find_open_) return;
  // The focus is noted before hiding: only when it was in the edit does it move to the device
  // list, so it does not stay on a hidden control.
  const bool had_focus = GetFocus() == find_edit_;
  find_open_ = false;
  show_find_bar(false);
  // The filter is dropped before the layout gives the device list its full height again.
  list(kDeviceList).set_filter({});
  lay_out();
  if (had_focus) SetFocus(list(kDeviceList).hwnd());
}

void MainWindow::set_find_text(const std::string& text) {
  if (!find_open_) open_find_bar();
  SetWindowTextW(find_edit_, to_wide(text).c_str());  // EN_CHANGE filters
}

// The edit's text is read with its exact length. An empty DeviceFilter shows every row; otherwise
// the filter is copied into the callback, so it lives on after this call returns.
void MainWindow::apply_find_filter() {
  if (!find_open_) return;
  const int length = GetWindowTextLengthW(find_edit_);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(find_edit_, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  DeviceFilter filter(to_utf8(text));
  if (filter.empty()) {
    list(kDeviceList).set_filter({});
  } else {
    list(kDeviceList).set_filter([filter](std::span<const std::string> cells, std::span<const bool> shown) {
      return filter.matches(cells, shown);
    });
  }
  refresh_find_summary();
}

void MainWindow::refresh_find_summary() {
  if (!find_open_ || find_summary_ == nullptr) return;
  const ListControl& devices = list(kDeviceList);
  const std::string text =
      filter_summary(devices.shown_row_count(), devices.mirror().row_count(), devices.mirror().checked_count());
  // The summary text is cached, so an unchanged summary is not written to the control again.
  if (text == find_summary_text_) return;
  find_summary_text_ = text;
  SetWindowTextW(find_summary_, to_wide(text).c_str());
}

std::string MainWindow::find_summary() const { return find_open_ ? find_summary_text_ : std::string(); }

// Replays first so the shown rows match the table, collects the key cell of each shown row in view
// order, ticks exactly those rows in the device table, then replays again so the ticks appear at
// once.
void MainWindow::tick_only_shown() {
  sync_lists();
  ListControl& devices = list(kDeviceList);
  std::vector<std::string> macs;
  for (int view = 0; view < devices.shown_row_count(); ++view) {
    macs.push_back(devices.mirror().cell(devices.mirror_row(view), kColMac));
  }
  tick_only(runtime_->devices(), macs);
  sync_lists();
}

// The readme beside the program is opened through the injected opener or ShellExecuteW, where a
// result above 32 means success. A missing file or a failed open shows the help text in a message
// box instead.
void MainWindow::open_help() {
  const std::string readme = options_.paths.program_dir + kReadmeFileName;
  bool opened = false;
  if (GetFileAttributesW(to_wide(readme).c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (options_.open_document) {
      opened = options_.open_document(readme);
    } else {
      opened = reinterpret_cast<INT_PTR>(ShellExecuteW(hwnd_, L"open", to_wide(readme).c_str(), nullptr, nullptr,
                                                       SW_SHOWNORMAL)) > 32;
    }
  }
  if (opened) return;
  if (options_.show_message) {
    options_.show_message(kHelpBoxTitle, kWindowsHelpBoxText);
  } else {
    MessageBoxW(hwnd_, to_wide(kWindowsHelpBoxText).c_str(), to_wide(kHelpBoxTitle).c_str(), MB_OK | MB_ICONINFORMATION);
  }
}

// The order that Tab and F6 cycle through: toolbar, the current tab's list, the find edit while it
// is open on the device tab, then the log list.
std::vector<HWND> MainWindow::focus_panes() const {
  std::vector<HWND> panes;
  if (tool_bar_ != nullptr) panes.push_back(tool_bar_);
  const int tab = TabCtrl_GetCurSel(tabs_);
  // A tab index other than 1 or 2, the -1 of no selection included, counts as the device tab.
  const ListId current = tab == 1 ? kFirmwareList : tab == 2 ? kSettingsList : kDeviceList;
  panes.push_back(lists_[current]->hwnd());
  if (find_open_ && current == kDeviceList) panes.push_back(find_edit_);
  panes.push_back(lists_[kLogList]->hwnd());
  return panes;
}

void MainWindow::move_focus(bool forward) {
  const std::vector<HWND> panes = focus_panes();
  const HWND focus = GetFocus();
  int at = -1;
  for (size_t i = 0; i < panes.size(); ++i) {
    // IsChild also matches a focus inside a pane, such as a list's header.
    if (focus == panes[i] || IsChild(panes[i], focus)) at = static_cast<int>(i);
  }
  const int n = static_cast<int>(panes.size());
  // The index wraps both ways. Example with 4 panes: forward from 3 gives 0, backward from 0 gives
  // (0+3)%4 = 3. A focus outside every pane starts at the first pane forward or the last one
  // backward.
  const int next = at < 0 ? (forward ? 0 : n - 1) : (at + (forward ? 1 : n - 1)) % n;
  HWND target = panes[static_cast<size_t>(next)];
  SetFocus(target);
  if (target == tool_bar_) {
    SendMessageW(tool_bar_, TB_SETHOTITEM, 1, 0);  // the first button (after the leading separator)
  } else if (target == find_edit_) {
    SendMessageW(find_edit_, EM_SETSEL, 0, -1);
  } else {
    // A list: the focused row stays; none yet gets the first one.
    if (ListView_GetNextItem(target, -1, LVNI_FOCUSED) < 0 && ListView_GetItemCount(target) > 0) {
      ListView_SetItemState(target, 0, LVIS_FOCUSED, LVIS_FOCUSED);
    }
  }
}

bool MainWindow::translate_key(MSG& message) {
  return accelerators_ != nullptr && TranslateAcceleratorW(hwnd_, accelerators_, &message) != 0;
}

bool MainWindow::pre_translate(MSG& message) {
  // Mouse messages go to the lists first for their tooltips, stopping at the list that claims the
  // message; either way the message still goes on to the accelerators and to dispatch.
  if ((message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST) || message.message == WM_MOUSELEAVE) {
    for (auto& list : lists_) {
      if (list && list->relay_mouse(message)) break;
    }
  }
  return translate_key(message);
}

std::string MainWindow::tool_bar_tip_text(int command) { return tool_bar_tip(command); }

void MainWindow::select_tab(int index) {
  // Only the three list tabs are valid; -1 from a tab control without a selection is ignored.
  if (index < 0 || index > 2) return;
  if (TabCtrl_GetCurSel(tabs_) != index) TabCtrl_SetCurSel(tabs_, index);
  ShowWindow(list(kDeviceList).hwnd(), index == 0 ? SW_SHOW : SW_HIDE);
  ShowWindow(list(kFirmwareList).hwnd(), index == 1 ? SW_SHOW : SW_HIDE);
  ShowWindow(list(kSettingsList).hwnd(), index == 2 ? SW_SHOW : SW_HIDE);
  ShowWindow(list(kLogList).hwnd(), SW_SHOW);
  show_find_bar(find_open_ && index == 0);
}

LRESULT MainWindow::on_notify(NMHDR* header) {
  if (header->hwndFrom == tabs_) {
    if (header->code == TCN_SELCHANGE) select_tab(TabCtrl_GetCurSel(tabs_));
    return 0;
  }
  // The toolbar buttons' tooltips: the toolbar asks with TBN_GETINFOTIPW, or its tooltip with TTN_GETDISPINFOW.
  if (tool_bar_ != nullptr && header->hwndFrom == tool_bar_ && header->code == TBN_GETINFOTIPW) {
    auto* tip = reinterpret_cast<NMTBGETINFOTIPW*>(header);
    const std::wstring text = to_wide(tool_bar_tip(tip->iItem));
    // The tip is cut to the buffer the toolbar offers, with room kept for the terminating null; an
    // empty tip leaves the buffer as it was.
    if (tip->pszText != nullptr && tip->cchTextMax > 0 && !text.empty()) {
      const size_t n = std::min(text.size(), static_cast<size_t>(tip->cchTextMax - 1));
      std::copy_n(text.c_str(), n, tip->pszText);
      tip->pszText[n] = L'\0';
    }
    return 0;
  }
  if (tool_bar_ != nullptr && header->code == TTN_GETDISPINFOW &&
      header->hwndFrom == reinterpret_cast<HWND>(SendMessageW(tool_bar_, TB_GETTOOLTIPS, 0, 0))) {
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
    // The text lives in a member, so the pointer handed to the tooltip stays valid after this
    // handler returns.
    tip_text_ = to_wide(tool_bar_tip(static_cast<int>(header->idFrom)));
    if (!tip_text_.empty()) {
      info->lpszText = tip_text_.data();
      info->hinst = nullptr;
    }
    return 0;
  }
  for (int i = 0; i < 4; ++i) {
    ListControl* control = lists_[static_cast<size_t>(i)].get();
    if (control == nullptr || header->hwndFrom != control->hwnd()) continue;
    LRESULT result = 0;
    // The list control handles its own notifications first. On the device list a handled
    // notification may have changed a tick, so the summary's ticked count is refreshed.
    if (control->notify(header, &result)) {
      if (i == kDeviceList) refresh_find_summary();  // a tick changed
      return result;
    }
    if (header->code == NM_RCLICK && (i == kDeviceList || i == kFirmwareList)) {
      const auto* activate = reinterpret_cast<NMITEMACTIVATE*>(header);
      LVHITTESTINFO hit{};
      hit.pt = activate->ptAction;
      ListView_SubItemHitTest(control->hwnd(), &hit);
      // The hit row comes from the control's view and is mapped to a mirror row, so with the
      // filter on the menu acts on the right device; a click below the rows stays -1.
      hit.iItem = control->mirror_row(hit.iItem);  // the row as seen through the find bar's filter
      POINT at = activate->ptAction;
      ClientToScreen(control->hwnd(), &at);
      if (i == kDeviceList) {
        open_device_menu(hit.iItem, hit.iSubItem, at);
      } else {
        open_firmware_menu(hit.iItem, hit.iSubItem, at);
      }
      return 0;
    }
    if (header->code == LVN_COLUMNCLICK && i == kDeviceList) {
      header_clicked(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
      return 0;
    }
    if (header->code == LVN_KEYDOWN && i == kDeviceList) {
      const auto* key = reinterpret_cast<NMLVKEYDOWN*>(header);
      // Ctrl is read from the key state, because the key notification carries only the virtual
      // key.
      if (key->wVKey == 'C' && (GetKeyState(VK_CONTROL) & 0x8000) != 0) copy_selected_devices();
      if (key->wVKey == VK_ESCAPE) close_find_bar();
    }
    return 0;
  }
  return 0;
}

void MainWindow::on_lists_changed() {
  // A flood of changes costs a few replays a second, not one per datagram.
  const DWORD now = GetTickCount();
  // The unsigned subtraction stays correct when GetTickCount wraps around. A wake-up 30 ms after
  // the last replay, within the interval, arms the timer for kReplayInterval minus 30 ms.
  if (now - last_replay_ >= kReplayInterval) {
    sync_lists();
    return;
  }
  if (!replay_timer_set_) {
    replay_timer_set_ = true;
    // Only one timer is armed at a time; wake-ups before it fires need nothing more, because the
    // replay takes every change made since the last one.
    SetTimer(hwnd_, kReplayTimerId, kReplayInterval - (now - last_replay_), nullptr);
  }
}

void MainWindow::sync_lists() {
  // Every replay restarts the throttle window, including the direct ones that commands make.
  last_replay_ = GetTickCount();
  for (size_t i = 0; i < lists_.size(); ++i) {
    if (!lists_[i]) continue;
    const ListMirror::Changes changes = lists_[i]->sync();
    // The sort is a one-time reorder: a row appended after it ends its arrow.
    if (i == kDeviceList && changes.appended && lists_[i]->sort_arrow_column() >= 0) lists_[i]->set_sort_arrow(-1, false);
  }
  refresh_find_summary();
}

void MainWindow::on_tray(UINT mouse_message) {
  if (mouse_message == WM_RBUTTONDOWN) {
    // The window must be in the foreground while the menu is open, and the WM_NULL posted after it
    // makes the menu close properly when the user clicks elsewhere.
    SetForegroundWindow(hwnd_);
    POINT at{};
    GetCursorPos(&at);
    const int command = choose(tray_menu_, at);
    PostMessageW(hwnd_, WM_NULL, 0, 0);
    if (command != 0) run_command(command);
  } else if (mouse_message == WM_LBUTTONDBLCLK) {
    // A double-click posts kCmdRestore, which asks the runtime's schedule for a restore; the
    // runtime's restore action set in on_create then calls restore_from_tray.
    PostMessageW(hwnd_, WM_COMMAND, kCmdRestore, 0);
  }
}

int MainWindow::choose(HMENU menu, POINT at) {
  // An injected chooser takes precedence over the popup. With TPM_RETURNCMD the chosen identifier
  // is returned, or 0 when the menu is dismissed.
  if (options_.choose_from_menu) return options_.choose_from_menu(menu, at);
  return static_cast<int>(TrackPopupMenu(menu, TPM_RIGHTALIGN | TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd_, nullptr));
}

void MainWindow::open_device_menu(int row, int column, POINT at) {
  // The column under the click is remembered for the next device command; the row is not used, as
  // device commands act on the focused row.
  device_right_click_column_ = column;
  (void)row;  // the device commands act on the focused row
  const int command = choose(device_menu_, at);
  if (command != 0) run_command(command);
}

void MainWindow::open_firmware_menu(int row, int column, POINT at) {
  sync_lists();  // the row under the click, as the table has it now
  // The firmware table is told the mirror row and column under the click before the chosen command
  // runs.
  runtime_->firmware().record_right_click(row, column);
  const int command = choose(firmware_menu_, at);
  if (command != 0) run_command(command);
}

void MainWindow::open_column_menu(ListId id, POINT at) {
  ListControl& control = list(id);
  HMENU menu = control.make_column_menu();
  const int command = choose(menu, at);
  DestroyMenu(menu);
  // "Reset columns" is checked first; any other identifier maps back to a column. A dismissed menu
  // (0) and column 0 do nothing, and a column with no width is shown, any other is hidden.
  if (command == ListControl::kResetColumnsItem) {
    reset_columns(id);
    return;
  }
  const int column = command - ListControl::kColumnMenuBase;
  if (command != 0 && column > 0) control.show_column(column, control.column_width(column) <= 0);
}

void MainWindow::reset_columns(ListId id) {
  // The described widths are built as at startup, debug columns hidden the same way, but without
  // the INI file. For the device list the stored order is also forgotten and the kept flag
  // cleared, so shut_down saves an order only if the user moves a column again.
  ColumnTable described;
  switch (id) {
    case kLogList: described = log_list_columns(); break;
    case kDeviceList:
      described = device_list_columns();
      hide_debug_columns(described, options_.debug_mode);
      break;
    case kFirmwareList: described = firmware_list_columns(); break;
    case kSettingsList: described = settings_list_columns(); break;
  }
  list(id).reset_columns(described);
  if (id == kDeviceList) {
    column_order_kept_ = false;
    forget_column_order(options_.paths.ini_path, kDeviceListSection);
  }
}

void MainWindow::header_clicked(int column) {
  sync_lists();  // rows appended before the click belong to the sort
  sort_devices_by_column(runtime_->devices(), column);
  sync_lists();
  // The arrow follows the sort state the device table reports after sorting, not the clicked
  // column.
  const SortArrow arrow = sort_arrow(runtime_->devices());
  list(kDeviceList).set_sort_arrow(arrow.column, arrow.descending);
}

void MainWindow::run_command(int id) {
  // No command runs before the Runtime exists.
  if (!runtime_) return;
  switch (id) {
    case kCmdAbout:
      if (options_.run_about) {
        options_.run_about(hwnd_);
      } else {
        run_about_box(hwnd_);
      }
      return;
    case kCmdExit: request_close(); return;
    case kCmdRestore: runtime_->schedule().request_restore(); return;
    case kCmdClear: runtime_->clear(); return;
    case kCmdScan: runtime_->start_scan(); return;
    case kCmdUpdateAll:
    case kCmdRebootAll:
    case kCmdBcTestAll:
    case kCmdUcTestAll: runtime_->request_job(id); return;
    case kCmdExport: export_device_list(); return;
    case kCmdFind: open_find_bar(); return;
    case kCmdCloseFind: close_find_bar(); return;
    case kCmdTickOnlyShown: tick_only_shown(); return;
    case kCmdHelp: open_help(); return;
    case kCmdNextPane: move_focus(true); return;
    case kCmdPreviousPane: move_focus(false); return;
    case kCmdDeleteThis:
    case kCmdDeleteAll:
    case kCmdDeleteSelected:
      runtime_->firmware_command(id);
      sync_lists();
      return;
    default:
      // Device commands form one contiguous range. They act on the focused row's key cell; with no
      // focused row the FocusedDevice stays default-built.
      if (id >= kCmdWebpage && id <= kCmdOpenGzfPath) {
        sync_lists();
        ListControl& devices = list(kDeviceList);
        const int row = devices.focused_row();
        FocusedDevice focused;
        if (row >= 0 && row < devices.mirror().row_count()) focused = devices.mirror().cell(row, kColMac);
        runtime_->device_command(id, focused, device_right_click_column_);
      }
      return;
  }
}

void MainWindow::tick() {
  // Ticks stop once shut_down has run.
  if (shut_down_ || !runtime_) return;
  runtime_->tick();
  refresh_status_bar();
}

void MainWindow::refresh_status_bar() {
  const StatusTexts& texts = runtime_->status();
  const unsigned long version = texts.version();
  // A status version that has not changed skips every part; among changed versions, each part's
  // text is sent only when it differs from the last text sent.
  if (version == status_version_) return;
  status_version_ = version;
  for (int part = 0; part < 4; ++part) {
    std::string text = texts.get(part);
    if (text == status_texts_[static_cast<size_t>(part)]) continue;
    status_texts_[static_cast<size_t>(part)] = text;
    if (status_bar_ != nullptr) {
      SendMessageW(status_bar_, SB_SETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(display_text(text).c_str()));
    }
  }
}

std::string MainWindow::status_text(int part) const {
  if (status_bar_ == nullptr || part < 0 || part > 3) return {};
  // The low word of the reply is the text length; the buffer gets one extra unit for the null, and
  // the string is trimmed at the first null.
  const LRESULT length = SendMessageW(status_bar_, SB_GETTEXTLENGTHW, static_cast<WPARAM>(part), 0);
  std::wstring text(static_cast<size_t>(LOWORD(length)) + 1, L'\0');
  SendMessageW(status_bar_, SB_GETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text.data()));
  text.resize(std::wcslen(text.c_str()));
  return to_utf8(text);
}

bool MainWindow::paint_notify_cell(HDC dc, const RECT& cell, int row) {
  const ListMirror& rows = list(kDeviceList).mirror();
  const std::string& notify = rows.cell(row, kColNotify);
  // The percentage comes from the notify cell and the gzf length cell; an outcome mark is looked
  // up only when there is no percentage. Returning false when neither applies lets the list draw
  // the cell's text as usual.
  const std::optional<int> percent = notify_percent(notify, rows.cell(row, kColGzfLen));
  const OutcomeMark mark = percent ? OutcomeMark::None : outcome_mark(runtime_->updates().outcomes(), rows.cell(row, kColMac), notify);
  if (!percent && mark == OutcomeMark::None) return false;
  RECT box = cell;
  HBRUSH background = CreateSolidBrush(RGB(212, 208, 200));
  FillRect(dc, &box, background);
  DeleteObject(background);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 64));
  if (percent) {
    // A progress bar with the percentage on it.
    RECT bar{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
    FrameRect(dc, &bar, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    RECT done = bar;
    InflateRect(&done, -1, -1);
    // The filled part is proportional to the percentage: with an inner width of 200 pixels, 37
    // percent fills 74 pixels.
    done.right = done.left + (done.right - done.left) * *percent / 100;
    HBRUSH fill = CreateSolidBrush(RGB(6, 176, 37));
    FillRect(dc, &done, fill);
    DeleteObject(fill);
    const std::wstring text = to_wide(notify_percent_text(*percent));
    DrawTextW(dc, text.c_str(), -1, &bar, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    return true;
  }
  // The mark in a square at the left, the outcome text after it.
  const int side = std::max(0, static_cast<int>(box.bottom - box.top) - 4);
  draw_mark(dc, RECT{box.left + 2, box.top + 2, box.left + 2 + side, box.top + 2 + side}, mark);
  RECT text_box{box.left + side + 6, box.top, box.right - 2, box.bottom};
  const std::wstring text = display_text(notify);
  DrawTextW(dc, text.c_str(), -1, &text_box, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  return true;
}

bool MainWindow::export_device_list() {
  const std::string& ini = options_.paths.ini_path;
  std::string folder = read_export_folder(ini);
  // A remembered export folder that no longer exists is dropped, and the suggestion then falls
  // back to the user profile folder.
  if (!folder.empty() && GetFileAttributesW(to_wide(folder).c_str()) == INVALID_FILE_ATTRIBUTES) folder.clear();
  if (folder.empty()) {
    wchar_t documents[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"USERPROFILE", documents, MAX_PATH) > 0) folder = to_utf8(documents);
  }
  std::string suggested = default_export_name();
  // A separator is added only when the folder does not already end with one.
  if (!folder.empty()) suggested = folder + (folder.back() == '\\' || folder.back() == '/' ? "" : "\\") + suggested;
  const std::string path = options_.choose_export_file ? options_.choose_export_file(suggested) : choose_save_file(hwnd_, suggested);
  if (path.empty()) return false;
  // The namespace-qualified call reaches the free export function, not this member of the same
  // name.
  if (!durori::export_device_list(runtime_->devices(), runtime_->updates().outcomes(), path)) {
    log_event("export: cannot write %s\n", path.c_str());
    const std::string text = export_failure_text(path);
    if (options_.report_failure) {
      options_.report_failure(text);
    } else {
      MessageBoxW(hwnd_, to_wide(text).c_str(), to_wide(kExportDialogTitle).c_str(), MB_OK | MB_ICONWARNING);
    }
    return false;
  }
  const size_t slash = path.find_last_of("\\/");
  // The folder is remembered only after a successful export.
  if (slash != std::string::npos) remember_export_folder(ini, path.substr(0, slash));
  return true;
}

std::string MainWindow::selected_devices_text() const {
  const ListControl& devices = *lists_[kDeviceList];
  std::vector<ListRowSnapshot> rows;
  for (int row : devices.selected_rows()) rows.push_back(devices.mirror().row_snapshot(row));
  if (rows.empty()) return {};
  return tab_separated_text(device_list_text(rows, runtime_->updates().outcomes()));
}

void MainWindow::copy_selected_devices() {
  const std::string text = selected_devices_text();
  if (text.empty() || !OpenClipboard(hwnd_)) return;
  EmptyClipboard();
  const std::wstring wide = to_wide(text);
  // The text is copied with its terminating null. Once SetClipboardData succeeds the clipboard
  // owns the memory, so it is freed here only on failure.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
  if (memory != nullptr) {
    std::memcpy(GlobalLock(memory), wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
  }
  CloseClipboard();
}

void MainWindow::drop_file(const std::string& path) {
  runtime_->drop_file(path);
  sync_lists();
}

void MainWindow::hide_into_tray() {
  if (shut_down_) return;
  ShowWindow(hwnd_, SW_HIDE);
  // The icon is added to the tray only once, and the flag records whether the shell accepted it.
  if (!tray_icon_shown_) tray_icon_shown_ = Shell_NotifyIconW(NIM_ADD, &tray_) != FALSE;
}

void MainWindow::restore_from_tray() {
  if (tray_icon_shown_) Shell_NotifyIconW(NIM_DELETE, &tray_);
  tray_icon_shown_ = false;
  ShowWindow(hwnd_, SW_RESTORE);
  SetForegroundWindow(hwnd_);
}

bool MainWindow::request_close() {
  // A close already under way counts as done; a second request while the exit question is open is
  // refused.
  if (shut_down_ || closing_) return true;
  if (asking_exit_) return false;  // the question is open already
  if (const std::optional<ExitQuestion> question = exit_question(*runtime_)) {
    asking_exit_ = true;
    const bool close_anyway = options_.ask_close ? options_.ask_close(*question)
                                                 : ask_close_anyway(hwnd_, window_title(), question->text,
                                                                    question->close_anyway, question->cancel);
    asking_exit_ = false;
    // The session may have ended while the question was open.
    if (shut_down_ || closing_) return true;
    if (!close_anyway) return false;
  }
  // closing_ is set before DestroyWindow, so the destructor and a session end do not destroy the
  // window a second time.
  closing_ = true;
  DestroyWindow(hwnd_);
  return true;
}

void MainWindow::close_without_asking() {
  if (shut_down_ || closing_) return;
  closing_ = true;
  DestroyWindow(hwnd_);
}

void MainWindow::shut_down() {
  if (shut_down_ || !runtime_) return;
  shut_down_ = true;
  // Timers are killed first so no tick or replay runs while the workers stop; the workers are
  // stopped before the lists' state is saved.
  KillTimer(hwnd_, kTimerId);
  KillTimer(hwnd_, kReplayTimerId);
  runtime_->stop_workers();
  const std::string& ini = options_.paths.ini_path;
  save_column_widths(kLogListSection, ini, list(kLogList).current_columns());
  save_column_widths(kDeviceListSection, ini, list(kDeviceList).current_columns());
  // The device list's column order: only once the user moved a column (this run or an earlier one).
  std::vector<int> order = list(kDeviceList).column_order();
  std::vector<int> described(order.size());
  std::iota(described.begin(), described.end(), 0);
  // The order is saved when it was kept from an earlier run or differs from the described 0, 1, 2,
  // …; for example 0, 2, 1 differs from it and is saved.
  if (column_order_kept_ || order != described) save_column_order(ini, kDeviceListSection, order);
  save_column_widths(kFirmwareListSection, ini, list(kFirmwareList).current_columns());
  save_column_widths(kSettingsListSection, ini, list(kSettingsList).current_columns());
  event_log().close_files();
  if (tray_icon_shown_) Shell_NotifyIconW(NIM_DELETE, &tray_);
  tray_icon_shown_ = false;
  // The normal rectangle, also when the window is maximised, minimised or hidden in the tray.
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(hwnd_, &placement);
  const RECT& r = placement.rcNormalPosition;
  // The rectangle is converted back to 96-DPI units with the current DPI, the inverse of the
  // scaling on_create applies when loading it.
  save_window_placement(ini, {scale_to_96(r.left, dpi_), scale_to_96(r.top, dpi_), scale_to_96(r.right - r.left, dpi_),
                              scale_to_96(r.bottom - r.top, dpi_)});
  if (tray_menu_ != nullptr) DestroyMenu(tray_menu_);
  if (device_menu_ != nullptr) DestroyMenu(device_menu_);
  if (firmware_menu_ != nullptr) DestroyMenu(firmware_menu_);
  // The handles are cleared, so a later shut_down or teardown finds no menus to destroy again.
  tray_menu_ = device_menu_ = firmware_menu_ = nullptr;
}

}  // namespace durori

// The Windows main window, created for real inside the test program (under
// Wine on the Windows stage's virtual display) with its timer off, so
// nothing opens a socket, and driven with window messages: title and class,
// menus, toolbar, tabs, the virtual lists' contents and check boxes (the
// state the list view asks for comes from the core's table), header-click
// sorting and the check-all title, the device, firmware and column menus,
// dropped files, the tray, the About box, export and copy, and the INI file
// written when the window closes; the find bar over a list of phones, the
// keys, the tooltips, the sort arrow, the device list's column order across
// runs and the firmware delete into the Recycle Bin.
#include "base/ini.h"
#include "base/ipv4.h"
#include "engine/runtime.h"
#include "engine/column_order.h"
#include "engine/settings_list.h"
#include "engine/view_tips.h"
#include "firmware/firmware_list.h"
#include "log/event_log.h"
#include "platform/wide_text_win32.h"
#include "protocol/device_columns.h"
#include "protocol/device_scan.h"
#include "screenshot.h"
#include "test_support.h"
#include "win32/dialogs.h"
#include "win32/dpi.h"
#include "win32/main_window.h"
#include "win32/resource_ids.h"

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace durori {
namespace {

std::string window_text(HWND hwnd) {
  wchar_t text[512] = {};
  GetWindowTextW(hwnd, text, 512);
  return to_utf8(text);
}

// A menu's item texts in order, "-" for a separator.
std::vector<std::string> menu_texts(HMENU menu) {
  std::vector<std::string> out;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 255;
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    out.push_back((info.fType & MFT_SEPARATOR) ? std::string("-") : to_utf8(text));
  }
  return out;
}

// A cell as the list view shows it: the control asks the window for it.
std::string item_text(HWND list, int row, int column) {
  wchar_t text[260] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = 260;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return to_utf8(text);
}

bool shown_checked(HWND list, int row) {
  const LRESULT state = SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK);
  return ((state & LVIS_STATEIMAGEMASK) >> 12) == 2;
}

std::string column_title(HWND list, int column) {
  wchar_t text[64] = {};
  LVCOLUMNW info{};
  info.mask = LVCF_TEXT;
  info.pszText = text;
  info.cchTextMax = 64;
  SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info));
  return to_utf8(text);
}

void pump_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

class Win32WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
  }

  void SetUp() override {
    // Wine without an X display can make no window at all.
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (probe == nullptr) GTEST_SKIP() << "no display to make windows on (run under xvfb-run)";
    DestroyWindow(probe);
    paths_.program_dir = dir_.dir();
    paths_.program_file = dir_.file("durori.exe");
    paths_.ini_path = dir_.file("durori.ini");
    paths_.firmware_dir = dir_.dir() + "gzf/";
    paths_.log_dir = dir_.dir();
  }

  std::unique_ptr<MainWindow> make_window(bool debug_mode = false) {
    MainWindowOptions options;
    options.paths = paths_;
    options.debug_mode = debug_mode;
    options.start_timer = false;
    options.list_cards = [this] { return cards_; };  // never the host's cards
    options.run_about = [this](HWND) { ++about_runs_; };
    options.choose_export_file = [this](const std::string& suggested) {
      suggested_export_ = suggested;
      return export_to_;
    };
    options.ask_close = [this](const ExitQuestion& question) {
      ++close_questions_;
      asked_ = question.text + " [" + question.close_anyway + "|" + question.cancel + "]";
      return close_anyway_;
    };
    options.report_failure = [this](const std::string& text) { failures_.push_back(text); };
    options.choose_from_menu = [this](HMENU menu, POINT) {
      shown_menu_ = menu_texts(menu);
      return menu_choice_;
    };
    options.open_document = [this](const std::string& path) {
      opened_.push_back(path);
      return true;
    };
    options.show_message = [this](const std::string& title, const std::string& text) {
      messages_.push_back(title + ": " + text);
    };
    if (fake_trash_) {
      // Never the Unix user's own trash: a folder of the test's.
      options.move_to_trash = [this](const std::string& path) {
        std::filesystem::create_directories(dir_.file("trash"));
        std::error_code error;
        std::filesystem::rename(path, std::filesystem::path(dir_.file("trash")) / std::filesystem::path(path).filename(),
                                error);
        return !error;
      };
    }
    auto window = std::make_unique<MainWindow>(std::move(options));
    EXPECT_NE(window->create(GetModuleHandleW(nullptr)), nullptr);
    ShowWindow(window->hwnd(), SW_SHOWNORMAL);
    pump_messages();
    return window;
  }

  static void announce(MainWindow& window, const std::string& fields) {
    window.runtime().devices().handle_announcement(fields.c_str());
    window.sync_lists();
  }

  static LRESULT notify(MainWindow& window, HWND from, UINT code, NMHDR* header) {
    header->hwndFrom = from;
    header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(from));
    header->code = code;
    return SendMessageW(window.hwnd(), WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
  }

  static void click_header(MainWindow& window, int column) {
    NMLISTVIEW click{};
    click.iItem = -1;
    click.iSubItem = column;
    notify(window, window.list(MainWindow::kDeviceList).hwnd(), LVN_COLUMNCLICK, &click.hdr);
  }

  static std::vector<std::string> shown_column(MainWindow& window, MainWindow::ListId id, int column) {
    HWND list = window.list(id).hwnd();
    std::vector<std::string> out;
    const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int r = 0; r < rows; ++r) out.push_back(item_text(list, r, column));
    return out;
  }

  // A right-click in the middle of a list's cell, as the list reports it;
  // the menu shown is recorded in shown_menu_ (emptied first).
  void right_click_cell(MainWindow& window, HWND list, int row, int column) {
    RECT cell{};
    cell.top = column;
    cell.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
    NMITEMACTIVATE click{};
    click.iItem = row;
    click.ptAction = {(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
    shown_menu_.clear();
    notify(window, list, NM_RCLICK, &click.hdr);
  }

  testing::TempDir dir_;
  ProgramPaths paths_;
  std::vector<NetworkCard> cards_;
  int about_runs_ = 0;
  std::string suggested_export_;
  std::string export_to_;
  int close_questions_ = 0;
  std::string asked_;
  bool close_anyway_ = true;
  std::vector<std::string> shown_menu_;
  int menu_choice_ = 0;
  std::vector<std::string> failures_;
  std::vector<std::string> opened_;
  std::vector<std::string> messages_;
  bool fake_trash_ = true;
};

TEST_F(Win32WindowTest, TitleClassAndMenuBar) {
  auto window = make_window();
  EXPECT_EQ(window_text(window->hwnd()), "LDX Durori 1.084 - (Oct 26 2020, 13:28:05)");
  wchar_t name[64] = {};
  GetClassNameW(window->hwnd(), name, 64);
  EXPECT_EQ(to_utf8(name), "LDXfinder");
  HMENU bar = GetMenu(window->hwnd());
  EXPECT_EQ(menu_texts(bar), (std::vector<std::string>{"&File", "&Help"}));
  EXPECT_EQ(menu_texts(GetSubMenu(bar, 0)), (std::vector<std::string>{"Export device list...", "Find...", "-", "E&xit"}));
  EXPECT_EQ(menu_texts(GetSubMenu(bar, 1)), (std::vector<std::string>{"&About ..."}));
  EXPECT_EQ(menu_texts(window->tray_menu()), (std::vector<std::string>{"About", "Restore", "Exit"}));
  // The About entry and the keys route to the same command.
  SendMessageW(window->hwnd(), WM_COMMAND, kCmdAbout, 0);
  EXPECT_EQ(about_runs_, 1);
}

TEST_F(Win32WindowTest, ToolbarButtonsKeepTheirTextsAndTheTestButtonsComeOnlyInDebugMode) {
  struct Case {
    bool debug_mode;
    std::vector<std::string> entries;  // "|" for a separator
  };
  const Case cases[] = {
      {false, {"|", " Durori ", "|", "  Clear ", "|", " Update* ", "|", " Reboot* ", "|"}},
      {true, {"|", " Durori ", "|", "  Clear ", "|", " Update* ", "|", " Reboot* ", "|", " bc Test ", "|", " uc Test ", "|"}},
  };
  for (const Case& c : cases) {
    auto window = make_window(c.debug_mode);
    HWND bar = window->tool_bar();
    std::vector<std::string> entries;
    const int count = static_cast<int>(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      TBBUTTON button{};
      SendMessageW(bar, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button));
      if (button.fsStyle & BTNS_SEP) {
        entries.push_back("|");
        continue;
      }
      wchar_t text[64] = {};
      SendMessageW(bar, TB_GETBUTTONTEXTW, static_cast<WPARAM>(button.idCommand), reinterpret_cast<LPARAM>(text));
      entries.push_back(to_utf8(text));
    }
    EXPECT_EQ(entries, c.entries) << "debug mode " << c.debug_mode;
  }
}

TEST_F(Win32WindowTest, TabsShowTheirListsAndTheLogListStaysInView) {
  auto window = make_window();
  HWND tabs = window->tabs();
  ASSERT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 3);
  const char* titles[] = {"Status", "Firmware", "Setting"};
  for (int i = 0; i < 3; ++i) {
    wchar_t text[32] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 32;
    SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(to_utf8(text), titles[i]);
  }
  const MainWindow::ListId shown_by_tab[] = {MainWindow::kDeviceList, MainWindow::kFirmwareList, MainWindow::kSettingsList};
  for (int tab : {1, 2, 0}) {
    SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
    NMHDR change{};
    notify(*window, tabs, TCN_SELCHANGE, &change);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(IsWindowVisible(window->list(shown_by_tab[i]).hwnd()) != FALSE, i == tab) << "tab " << tab << " list " << i;
    }
    EXPECT_TRUE(IsWindowVisible(window->list(MainWindow::kLogList).hwnd()));
  }
}

TEST_F(Win32WindowTest, DeviceListHas27ColumnsWithTheDebugColumnsHiddenOutsideDebugMode) {
  for (bool debug_mode : {false, true}) {
    std::filesystem::remove(paths_.ini_path);  // the widths the first window saved stay out of the second
    auto window = make_window(debug_mode);
    ListControl& devices = window->list(MainWindow::kDeviceList);
    const ColumnTable expected = device_list_columns();
    for (int c = 0; c < kDeviceColumnCount; ++c) {
      EXPECT_EQ(column_title(devices.hwnd(), c), expected[static_cast<size_t>(c)].title);
      const bool hidden = !debug_mode && c >= kFirstDebugColumn;
      EXPECT_EQ(devices.column_width(c) == 0, hidden || expected[static_cast<size_t>(c)].width == 0) << c;
    }
    EXPECT_EQ(column_title(devices.hwnd(), kDeviceColumnCount), "");
  }
}

TEST_F(Win32WindowTest, TheVirtualListShowsTheCoreTableAndItsTicks) {
  auto window = make_window();
  HWND list = window->list(MainWindow::kDeviceList).hwnd();
  announce(*window, "mac=0000000000AA;host=alpha;ip=10.0.0.5;");
  announce(*window, "mac=0000000000BB;host=beta\xc3\xa9;ip=10.0.0.6;");
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_EQ(item_text(list, 0, kColHost), "alpha");
  EXPECT_EQ(item_text(list, 1, kColHost), "beta\xc3\xa9");  // UTF-8 inside, UTF-16 at the control
  EXPECT_EQ(item_text(list, 1, kColMac), "0000000000BB");
  EXPECT_FALSE(shown_checked(list, 1));
  window->runtime().devices().list().set_check(1, true);  // as the firmware match ticks
  window->sync_lists();
  EXPECT_TRUE(shown_checked(list, 1));
  EXPECT_FALSE(shown_checked(list, 0));
  // A change from a worker thread wakes the window with a posted message.
  std::thread([&] { window->runtime().devices().handle_announcement("mac=0000000000CC;host=gamma;"); }).join();
  pump_messages();
  Sleep(60);  // replays come at most every 40 ms
  pump_messages();
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_EQ(item_text(list, 2, kColHost), "gamma");
}

TEST_F(Win32WindowTest, ClickingTheBoxAndTheSpaceKeyTickThePhoneInTheCoreTable) {
  auto window = make_window();
  announce(*window, "mac=0000000000AA;");
  announce(*window, "mac=0000000000BB;");
  ListControl& devices = window->list(MainWindow::kDeviceList);
  // A click on row 1's box: the list view reports it, the window hit-tests it.
  RECT row_box{};
  row_box.left = LVIR_BOUNDS;
  SendMessageW(devices.hwnd(), LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row_box));
  RECT label{};
  label.left = LVIR_LABEL;
  SendMessageW(devices.hwnd(), LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&label));
  LVHITTESTINFO probe{};
  int box_x = -1;
  for (int x = row_box.left; x < label.left + 4 && box_x < 0; ++x) {  // the state icon lies left of the label
    probe.pt = {x, (row_box.top + row_box.bottom) / 2};
    SendMessageW(devices.hwnd(), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&probe));
    if (probe.iItem == 1 && (probe.flags & LVHT_ONITEMSTATEICON)) box_x = x;
  }
  ASSERT_GE(box_x, 0) << "no check box found in row 1";
  NMITEMACTIVATE click{};
  click.iItem = 1;
  click.ptAction = {box_x + 2, (row_box.top + row_box.bottom) / 2};
  notify(*window, devices.hwnd(), NM_CLICK, &click.hdr);
  EXPECT_TRUE(window->runtime().devices().list().is_checked(1));
  EXPECT_FALSE(window->runtime().devices().list().is_checked(0));
  EXPECT_TRUE(shown_checked(devices.hwnd(), 1));
  // A click beside the box leaves the tick alone.
  click.ptAction = {label.left + 10, (row_box.top + row_box.bottom) / 2};
  notify(*window, devices.hwnd(), NM_CLICK, &click.hdr);
  EXPECT_TRUE(window->runtime().devices().list().is_checked(1));

  // The space key toggles the selected rows.
  devices.select_row(0);
  SendMessageW(devices.hwnd(), WM_KEYDOWN, VK_SPACE, 0);
  SendMessageW(devices.hwnd(), WM_KEYUP, VK_SPACE, 0);
  EXPECT_TRUE(window->runtime().devices().list().is_checked(0));
  EXPECT_TRUE(window->runtime().devices().list().is_checked(1));
}

TEST_F(Win32WindowTest, HeaderClicksSortInFourStatesAndTheStarTitleChecksAll) {
  auto window = make_window();
  const std::vector<std::string> lengths = {"12", "100", "9"};
  for (int i = 0; i < 3; ++i) {
    window->runtime().devices().handle_announcement(("mac=00000000000" + std::to_string(i) + ";").c_str());
    window->runtime().devices().list().set_cell(i, kColGzfLen, lengths[static_cast<size_t>(i)]);
  }
  window->sync_lists();
  HWND list = window->list(MainWindow::kDeviceList).hwnd();
  click_header(*window, kColCheck);
  for (int r = 0; r < 3; ++r) EXPECT_TRUE(shown_checked(list, r) && window->runtime().devices().list().is_checked(r));
  click_header(*window, kColCheck);
  for (int r = 0; r < 3; ++r) EXPECT_FALSE(shown_checked(list, r));

  const std::vector<std::vector<std::string>> expected = {
      {"9", "12", "100"},  // ascending by number
      {"100", "12", "9"},  // descending by number
      {"100", "12", "9"},  // ascending as text
      {"9", "12", "100"},  // descending as text
  };
  for (size_t click = 0; click < expected.size(); ++click) {
    click_header(*window, kColGzfLen);
    EXPECT_EQ(shown_column(*window, MainWindow::kDeviceList, kColGzfLen), expected[click]) << "click " << click + 1;
  }
}

TEST_F(Win32WindowTest, DeviceMenuHoldsItsItemsInOrderAndRecordsTheRightClick) {
  struct Case {
    bool debug_mode;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {false, {"Webpage", "Reboot", "DHCP", "Default IP", "Update", "SoftPhone"}},
      {true, {"Webpage", "Reboot", "open gzfpath", "BC-Test", "DHCP", "Default IP", "Update", "SoftPhone"}},
  };
  for (const Case& c : cases) {
    auto window = make_window(c.debug_mode);
    announce(*window, "mac=000000000001;host=one;");
    ListControl& devices = window->list(MainWindow::kDeviceList);
    right_click_cell(*window, devices.hwnd(), 0, kColHost);
    EXPECT_EQ(shown_menu_, c.items);
    EXPECT_EQ(window->device_right_click_column(), kColHost);
  }
}

TEST_F(Win32WindowTest, ADroppedFileIsLoggedCopiedIntoTheFirmwareFolderAndDeletedFromItsMenu) {
  auto window = make_window();
  const std::string source = dir_.file("phone-2.2.0.gzf");
  testing::write_file(source, "[PT-GZF]\r\nversion=2.2.0\r\nmodel=X1\r\n\r\npayload");
  // WM_DROPFILES with a drop handle holding two files: only the first counts.
  const std::wstring files = to_wide(source) + L'\0' + to_wide(dir_.file("other.gzf")) + L'\0' + L'\0';
  HGLOBAL drop = GlobalAlloc(GHND, sizeof(DROPFILES) + files.size() * sizeof(wchar_t));
  auto* header = static_cast<DROPFILES*>(GlobalLock(drop));
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), files.data(), files.size() * sizeof(wchar_t));
  GlobalUnlock(drop);
  SendMessageW(window->hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
  EXPECT_TRUE(testing::file_exists(paths_.firmware_dir + "phone-2.2.0.gzf"));
  bool logged = false;
  for (const std::string& text : shown_column(*window, MainWindow::kLogList, kLogColumnEvent)) {
    logged = logged || text == "DropFile: " + source;
  }
  EXPECT_TRUE(logged);
  ASSERT_EQ(shown_column(*window, MainWindow::kFirmwareList, kFwColFile),
            (std::vector<std::string>{"phone-2.2.0.gzf"}));

  menu_choice_ = kCmdDeleteThis;
  window->open_firmware_menu(0, kFwColFile, POINT{0, 0});
  EXPECT_EQ(shown_menu_, (std::vector<std::string>{"Delele This", "Delele Selected", "Delele All"}));
  EXPECT_FALSE(testing::file_exists(paths_.firmware_dir + "phone-2.2.0.gzf"));
  EXPECT_TRUE(testing::file_exists(dir_.file("trash/phone-2.2.0.gzf")));  // where it can be brought back from
  EXPECT_TRUE(shown_column(*window, MainWindow::kFirmwareList, kFwColFile).empty());
}

TEST_F(Win32WindowTest, TheSettingTabListsTheCardsAndAPinnedAddressKeepsTheOtherCardUnticked) {
  auto address = [](const char* text) { return inet_addr_win(text); };
  cards_ = {{"eth0", 2, address("10.41.0.1"), 24, {address("10.41.0.1")}},
            {"wlan0", 3, address("192.168.1.20"), 24, {address("192.168.1.20")}}};
  auto window = make_window();
  Runtime& runtime = window->runtime();
  runtime.card_settings().load();
  runtime.card_settings().refresh_cards();
  window->sync_lists();
  HWND list = window->list(MainWindow::kSettingsList).hwnd();
  EXPECT_EQ(shown_column(*window, MainWindow::kSettingsList, kSetColItem), (std::vector<std::string>{"eth0", "wlan0"}));
  EXPECT_TRUE(shown_checked(list, 0) && shown_checked(list, 1));
  // Unticking a card (the space key on its row) is taken at the next tick.
  window->list(MainWindow::kSettingsList).select_row(1);
  SendMessageW(list, WM_KEYDOWN, VK_SPACE, 0);
  runtime.card_settings().take_user_ticks();
  EXPECT_EQ(ini_get_string(paths_.ini_path, "Local", "SkipCards", "", 64), "wlan0");
}

TEST_F(Win32WindowTest, TheColumnMenuHidesAndShowsAColumn) {
  auto window = make_window();
  ListControl& devices = window->list(MainWindow::kDeviceList);
  menu_choice_ = ListControl::kColumnMenuBase + kColHost;
  window->open_column_menu(MainWindow::kDeviceList, POINT{0, 0});
  ASSERT_EQ(shown_menu_.size(), static_cast<size_t>(kDeviceColumnCount + 1));  // every column but "*", "-", Reset
  EXPECT_EQ(shown_menu_.front(), "Model");
  EXPECT_EQ(shown_menu_[shown_menu_.size() - 2], "-");
  EXPECT_EQ(shown_menu_.back(), "Reset columns");
  EXPECT_EQ(devices.column_width(kColHost), 0);
  window->open_column_menu(MainWindow::kDeviceList, POINT{0, 0});
  EXPECT_EQ(devices.column_width(kColHost), scale_to_dpi(device_list_columns()[kColHost].width, window->dpi()));
}

TEST_F(Win32WindowTest, ExportWritesTheListAsCsvAndCopyGivesTheSelectedRowsTabSeparated) {
  auto window = make_window();
  announce(*window, "mac=0000000000AA;host=alpha;");
  announce(*window, "mac=0000000000BB;host=beta;");
  export_to_ = dir_.file("site.csv");
  SendMessageW(window->hwnd(), WM_COMMAND, MainWindow::kCmdExport, 0);
  const std::string csv = testing::read_file(export_to_);
  EXPECT_EQ(csv.substr(0, 2), "*,");
  EXPECT_NE(csv.find("alpha"), std::string::npos);
  EXPECT_EQ(ini_get_string(paths_.ini_path, "Export", "Folder", "", 260), dir_.path().string());
  EXPECT_TRUE(failures_.empty());
  // A file that cannot be written is said so in a message box.
  export_to_ = dir_.file("no-such-folder/site.csv");
  SendMessageW(window->hwnd(), WM_COMMAND, MainWindow::kCmdExport, 0);
  EXPECT_EQ(failures_, (std::vector<std::string>{"The device list could not be written to " + export_to_ + "."}));
  EXPECT_TRUE(window->selected_devices_text().empty());
  window->list(MainWindow::kDeviceList).select_row(1);
  const std::string copied = window->selected_devices_text();
  EXPECT_EQ(copied.substr(0, 2), "*\t");
  EXPECT_NE(copied.find("0000000000BB"), std::string::npos);
  EXPECT_EQ(copied.find("alpha"), std::string::npos);
}

TEST_F(Win32WindowTest, MinimisingHidesIntoTheTrayAndRestoreBringsItBack) {
  auto window = make_window();
  ShowWindow(window->hwnd(), SW_MINIMIZE);
  pump_messages();
  EXPECT_FALSE(IsWindowVisible(window->hwnd()));
  EXPECT_TRUE(window->tray_icon_shown());
  SendMessageW(window->hwnd(), WM_COMMAND, kCmdRestore, 0);
  EXPECT_EQ(window->runtime().schedule().restore_countdown(), 4);
  window->restore_from_tray();  // what the fourth tick does
  EXPECT_TRUE(IsWindowVisible(window->hwnd()));
  EXPECT_FALSE(window->tray_icon_shown());
}

TEST_F(Win32WindowTest, TheAboutBoxShowsTheVersionAndTheNotice) {
  auto window = make_window();
  HWND box = create_about_box(window->hwnd());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(window_text(box), "About");
  EXPECT_EQ(window_text(GetDlgItem(box, IDC_ABOUT_VERSION)), "LDX Durori Version 1.084");
  EXPECT_FALSE(window_text(GetDlgItem(box, IDC_ABOUT_NOTICE)).empty());
  EXPECT_EQ(window_text(GetDlgItem(box, IDOK)), "OK");
  DestroyWindow(box);
}

TEST_F(Win32WindowTest, ClosingWritesTheWidthsAndThePlacementIn96DpiUnits) {
  auto window = make_window();
  const int dpi = window->dpi();
  SetWindowPos(window->hwnd(), nullptr, scale_to_dpi(50, dpi), scale_to_dpi(60, dpi), scale_to_dpi(700, dpi),
               scale_to_dpi(500, dpi), SWP_NOZORDER);
  ListView_SetColumnWidth(window->list(MainWindow::kDeviceList).hwnd(), kColModel, scale_to_dpi(77, dpi));
  SendMessageW(window->hwnd(), WM_COMMAND, kCmdExit, 0);
  EXPECT_EQ(close_questions_, 0);  // nothing downloads: no question
  EXPECT_FALSE(IsWindow(window->hwnd()));
  EXPECT_TRUE(window->is_shut_down());
  const std::string& ini = paths_.ini_path;
  EXPECT_EQ(ini_get_int(ini, "Window", "Xpos", -1), 50);
  EXPECT_EQ(ini_get_int(ini, "Window", "Ypos", -1), 60);
  EXPECT_EQ(ini_get_int(ini, "Window", "Width", -1), 700);
  EXPECT_EQ(ini_get_int(ini, "Window", "Height", -1), 500);
  EXPECT_EQ(ini_get_int(ini, "StatusListView", "Model", -1), 77);
  // The described widths, as they were read.
  EXPECT_EQ(ini_get_int(ini, "LogListView", "*", -1), 18);
  EXPECT_EQ(ini_get_int(ini, "LogListView", "DateTime", -1), 114);
  EXPECT_EQ(ini_get_int(ini, "LogListView", "Event", -1), 460);
  EXPECT_EQ(ini_get_int(ini, "StatusListView", "pcb", -1), 0);  // a debug column outside debug mode
  for (const char* section : {"FirmwareListView", "SetListView"}) {
    EXPECT_TRUE(ini_has_value(ini, section, "*")) << section;
  }
}

TEST_F(Win32WindowTest, EveryWayOutAsksWhilePhonesDownloadAndTheEndOfTheSessionDoesNot) {
  auto window = make_window();
  // A phone has asked for a block of its file and is not through yet.
  ChunkServed chunk{"0A1B2C000001", "T21_2.1.0.gzf", 1024, 1024, 100000};
  window->runtime().downloads().chunk_served(chunk, UpdateClock::now());
  ASSERT_EQ(window->runtime().downloading_phones(), 1);
  struct Way {
    const char* name;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
  };
  const Way ways[] = {
      {"File/Exit", WM_COMMAND, kCmdExit, 0},
      {"the close box and Alt+F4", WM_SYSCOMMAND, SC_CLOSE, 0},
      {"WM_CLOSE", WM_CLOSE, 0, 0},
      {"the tray's Exit", MainWindow::kTrayMessage, 1000, WM_RBUTTONDOWN},
  };
  close_anyway_ = false;  // "Cancel"
  menu_choice_ = kCmdExit;
  for (const Way& way : ways) {
    const int before = close_questions_;
    SendMessageW(window->hwnd(), way.message, way.wparam, way.lparam);
    EXPECT_EQ(close_questions_, before + 1) << way.name;
    EXPECT_TRUE(IsWindow(window->hwnd())) << way.name;
  }
  EXPECT_EQ(asked_, "1 phone is downloading firmware. Closing now interrupts it. [Close anyway|Cancel]");
  // "Close anyway" closes.
  close_anyway_ = true;
  SendMessageW(window->hwnd(), WM_COMMAND, kCmdExit, 0);
  EXPECT_FALSE(IsWindow(window->hwnd()));
  EXPECT_TRUE(window->is_shut_down());

  // The end of the session closes without asking.
  auto second = make_window();
  second->runtime().downloads().chunk_served(chunk, UpdateClock::now());
  const int before = close_questions_;
  SendMessageW(second->hwnd(), WM_ENDSESSION, TRUE, 0);
  EXPECT_EQ(close_questions_, before);
  EXPECT_FALSE(IsWindow(second->hwnd()));
}

// The phones the find bar tests look through: two on floor 3, one whose
// address only ends like floor 3's, two on floor 4 (one running a version
// that reads like a floor-3 address).
struct Phone {
  const char* mac;
  const char* host;
  const char* ip;
  const char* model;
  const char* version;
};
const Phone kPhones[] = {
    {"0011AA000001", "floor3-desk1", "10.0.3.7", "T21", "2.1.0"},
    {"0011AA000002", "floor3-desk2", "10.0.3.8", "T46", "1.4.0"},
    {"0011AA000010", "lobby", "110.0.3.7", "T21", "2.1.0"},
    {"0011BB000003", "floor4-desk1", "10.0.4.1", "T46", "1.4.0"},
    {"0011BB000004", "Reception", "10.0.4.2", "T23", "10.0.3.1"},
};

void add_phones(MainWindow& window) {
  DeviceTable& devices = window.runtime().devices();
  for (const Phone& phone : kPhones) {
    devices.handle_announcement((std::string("mac=") + phone.mac + ";host=" + phone.host + ";ip=" + phone.ip + ";").c_str());
    const int row = devices.list().row_count() - 1;
    devices.list().set_cell(row, kColModel, phone.model);
    devices.list().set_cell(row, kColVer, phone.version);
  }
  devices.list().set_cell(4, kColPcb, "hiddenvalue");  // a debug-only column, hidden
  window.sync_lists();
}

int shown_rows(MainWindow& window) {
  return static_cast<int>(SendMessageW(window.list(MainWindow::kDeviceList).hwnd(), LVM_GETITEMCOUNT, 0, 0));
}

RECT child_rect(HWND parent, HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

TEST_F(Win32WindowTest, TheFindBarFiltersTheShownRowsAndEscShowsEveryRowAgain) {
  auto window = make_window();
  add_phones(*window);
  HWND list = window->list(MainWindow::kDeviceList).hwnd();
  const RECT closed = child_rect(window->hwnd(), list);
  EXPECT_FALSE(IsWindowVisible(window->find_edit()));  // nothing of it while closed
  SendMessageW(window->hwnd(), WM_COMMAND, MainWindow::kCmdFind, 0);
  ASSERT_TRUE(window->find_bar_open());
  EXPECT_TRUE(IsWindowVisible(window->find_edit()));
  EXPECT_LT(child_rect(window->hwnd(), list).bottom, closed.bottom);  // the bar lies under the list
  EXPECT_EQ(window->find_summary(), "5 of 5 shown, 0 ticked");

  struct Case {
    const char* query;
    std::vector<std::string> hosts;
  };
  const Case cases[] = {
      {"", {"floor3-desk1", "floor3-desk2", "lobby", "floor4-desk1", "Reception"}},
      {"floor3", {"floor3-desk1", "floor3-desk2"}},
      {"FLOOR", {"floor3-desk1", "floor3-desk2", "floor4-desk1"}},
      {"  reception ", {"Reception"}},
      {"00:11:aa", {"floor3-desk1", "floor3-desk2", "lobby"}},
      {"0011-BB-00", {"floor4-desk1", "Reception"}},
      {"10.0.3.", {"floor3-desk1", "floor3-desk2"}},  // not 110.0.3.7, nor the version 10.0.3.1
      {"t46", {"floor3-desk2", "floor4-desk1"}},
      {"hiddenvalue", {}},  // hidden columns are not searched
      {"nowhere", {}},
  };
  for (const Case& c : cases) {
    window->set_find_text(c.query);
    EXPECT_EQ(shown_column(*window, MainWindow::kDeviceList, kColHost), c.hosts) << "query " << c.query;
    EXPECT_EQ(window->find_summary(), std::to_string(c.hosts.size()) + " of 5 shown, 0 ticked") << c.query;
  }

  // A phone that answers while the filter is set is shown when it matches.
  window->set_find_text("floor3");
  announce(*window, "mac=0011AA000099;host=floor3-desk9;");
  EXPECT_EQ(shown_rows(*window), 3);
  EXPECT_EQ(window->find_summary(), "3 of 6 shown, 0 ticked");

  // The export takes the whole list.
  export_to_ = dir_.file("all.csv");
  SendMessageW(window->hwnd(), WM_COMMAND, MainWindow::kCmdExport, 0);
  EXPECT_NE(testing::read_file(export_to_).find("Reception"), std::string::npos);

  // Esc in the edit box closes the bar and shows every row.
  SendMessageW(window->find_edit(), WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_FALSE(window->find_bar_open());
  EXPECT_FALSE(IsWindowVisible(window->find_edit()));
  EXPECT_EQ(shown_rows(*window), 6);
  const RECT reopened = child_rect(window->hwnd(), list);
  EXPECT_EQ(reopened.bottom, closed.bottom);
  // Esc in the list does the same.
  window->set_find_text("lobby");
  EXPECT_EQ(shown_rows(*window), 1);
  NMLVKEYDOWN escape{};
  escape.wVKey = VK_ESCAPE;
  notify(*window, list, LVN_KEYDOWN, &escape.hdr);
  EXPECT_FALSE(window->find_bar_open());
  EXPECT_EQ(shown_rows(*window), 6);
}

TEST_F(Win32WindowTest, TickOnlyShownPicksTheFilteredPhonesAndCommandsActOnTheRowAsSeen) {
  auto window = make_window();
  add_phones(*window);
  DeviceTable& devices = window->runtime().devices();
  devices.list().set_check(4, true);  // ticked before: the button unticks it
  window->sync_lists();
  window->set_find_text("floor3");
  EXPECT_EQ(window->find_summary(), "2 of 5 shown, 1 ticked");  // ticks count the whole list
  SendMessageW(window->hwnd(), WM_COMMAND, MAKEWPARAM(MainWindow::kCmdTickOnlyShown, BN_CLICKED), 0);
  for (int row = 0; row < 5; ++row) EXPECT_EQ(devices.list().is_checked(row), row < 2) << row;
  EXPECT_EQ(window->find_summary(), "2 of 5 shown, 2 ticked");

  // Seen through the filter, the list's row 0 is the table's row 3.
  window->set_find_text("floor4");
  ListControl& shown = window->list(MainWindow::kDeviceList);
  ASSERT_EQ(shown_rows(*window), 1);
  EXPECT_EQ(item_text(shown.hwnd(), 0, kColHost), "floor4-desk1");
  EXPECT_FALSE(shown_checked(shown.hwnd(), 0));
  shown.select_row(3);
  EXPECT_EQ(shown.focused_row(), 3);
  SendMessageW(shown.hwnd(), WM_KEYDOWN, VK_SPACE, 0);  // ticks the row shown
  EXPECT_TRUE(devices.list().is_checked(3));
  EXPECT_TRUE(shown_checked(shown.hwnd(), 0));
  EXPECT_EQ(window->selected_devices_text().find("floor3"), std::string::npos);
  EXPECT_NE(window->selected_devices_text().find("floor4-desk1"), std::string::npos);
  // A right-click on the row shown opens the device menu for it.
  right_click_cell(*window, shown.hwnd(), 0, kColIpAddr);
  EXPECT_FALSE(shown_menu_.empty());
  EXPECT_EQ(window->device_right_click_column(), kColIpAddr);
}

// A key as the message loop hands it to the window's accelerators.
bool press(MainWindow& window, HWND target, UINT key, bool control = false, bool shift = false) {
  BYTE state[256] = {};
  GetKeyboardState(state);
  state[VK_CONTROL] = control ? 0x80 : 0;
  state[VK_SHIFT] = shift ? 0x80 : 0;
  SetKeyboardState(state);
  MSG message{};
  message.hwnd = target;
  message.message = WM_KEYDOWN;
  message.wParam = key;
  message.lParam = 1;
  const bool taken = window.translate_key(message);
  state[VK_CONTROL] = state[VK_SHIFT] = 0;
  SetKeyboardState(state);
  return taken;
}

TEST_F(Win32WindowTest, StandardKeysScanExportFindHelpExitAndMoveTheFocus) {
  auto window = make_window();
  add_phones(*window);
  HWND devices = window->list(MainWindow::kDeviceList).hwnd();
  HWND log = window->list(MainWindow::kLogList).hwnd();

  // F5 scans as the key A does (the socket is taken as open; nothing ticks, so nothing is sent).
  window->runtime().endpoint().ready = true;
  window->runtime().endpoint().scan_step = kScanStepEnd;  // the start-up scan is over
  EXPECT_TRUE(press(*window, devices, VK_F5));
  window->sync_lists();
  const std::vector<std::string> events = shown_column(*window, MainWindow::kLogList, kLogColumnEvent);
  EXPECT_NE(std::find(events.begin(), events.end(), "scan device..."), events.end());
  window->runtime().endpoint().ready = false;

  // Ctrl+E exports (the save dialog is the test's).
  EXPECT_TRUE(press(*window, devices, 'E', true));
  EXPECT_FALSE(suggested_export_.empty());
  // Ctrl+F opens the find bar with the focus in it.
  EXPECT_TRUE(press(*window, devices, 'F', true));
  EXPECT_TRUE(window->find_bar_open());
  EXPECT_EQ(GetFocus(), window->find_edit());
  // A plain letter is no key of the window's: it goes to the edit box.
  EXPECT_FALSE(press(*window, window->find_edit(), 'A'));

  // Tab and F6 go round toolbar, list, find bar, log; Shift goes back.
  EXPECT_TRUE(press(*window, window->find_edit(), VK_TAB));
  EXPECT_EQ(GetFocus(), log);
  EXPECT_TRUE(press(*window, log, VK_F6));
  EXPECT_EQ(GetFocus(), window->tool_bar());
  // On the toolbar, Enter presses the button it points at (the first: " Durori ").
  const int scans = static_cast<int>(std::count(events.begin(), events.end(), "scan device..."));
  window->runtime().endpoint().ready = true;
  window->runtime().endpoint().scan_step = kScanStepEnd;
  SendMessageW(window->tool_bar(), WM_KEYDOWN, VK_RETURN, 0);
  SendMessageW(window->tool_bar(), WM_KEYUP, VK_RETURN, 0);
  pump_messages();
  window->sync_lists();
  const std::vector<std::string> later = shown_column(*window, MainWindow::kLogList, kLogColumnEvent);
  EXPECT_EQ(std::count(later.begin(), later.end(), "scan device..."), scans + 1);
  window->runtime().endpoint().ready = false;
  EXPECT_TRUE(press(*window, window->tool_bar(), VK_TAB));
  EXPECT_EQ(GetFocus(), devices);
  EXPECT_TRUE(press(*window, devices, VK_TAB, false, true));
  EXPECT_EQ(GetFocus(), window->tool_bar());
  window->close_find_bar();
  SetFocus(devices);
  EXPECT_TRUE(press(*window, devices, VK_TAB));
  EXPECT_EQ(GetFocus(), log);  // no find bar in the round while it is closed

  // F1: README.txt beside the program, or a box saying it is missing.
  EXPECT_TRUE(press(*window, devices, VK_F1));
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(messages_, (std::vector<std::string>{std::string("Help: ") + kWindowsHelpBoxText}));
  testing::write_file(paths_.program_dir + "README.txt", "LDX Durori\r\n");
  EXPECT_TRUE(press(*window, devices, VK_F1));
  EXPECT_EQ(opened_, (std::vector<std::string>{paths_.program_dir + "README.txt"}));

  // Ctrl+Q exits as File/Exit, asking first while a phone downloads.
  ChunkServed chunk{"0A1B2C000001", "T21_2.1.0.gzf", 1024, 1024, 100000};
  window->runtime().downloads().chunk_served(chunk, UpdateClock::now());
  close_anyway_ = false;
  EXPECT_TRUE(press(*window, devices, 'Q', true));
  EXPECT_EQ(close_questions_, 1);
  EXPECT_TRUE(IsWindow(window->hwnd()));
  close_anyway_ = true;
  EXPECT_TRUE(press(*window, devices, 'Q', true));
  EXPECT_FALSE(IsWindow(window->hwnd()));
}

TEST_F(Win32WindowTest, TooltipsExplainTheButtonsAndHeadersAndShowCutCellsWhole) {
  auto window = make_window();
  // The toolbar asks its parent for a button's tip.
  wchar_t text[256] = {};
  NMTBGETINFOTIPW tip{};
  tip.pszText = text;
  tip.cchTextMax = 256;
  tip.iItem = kCmdScan;
  notify(*window, window->tool_bar(), TBN_GETINFOTIPW, &tip.hdr);
  EXPECT_EQ(to_utf8(text), tool_bar_tip(kCmdScan));
  EXPECT_FALSE(tool_bar_tip(kCmdScan).empty());
  // Every list's headers.
  const std::pair<MainWindow::ListId, const char*> lists[] = {{MainWindow::kLogList, "LogListView"},
                                                               {MainWindow::kDeviceList, "StatusListView"},
                                                               {MainWindow::kFirmwareList, "FirmwareListView"},
                                                               {MainWindow::kSettingsList, "SetListView"}};
  for (const auto& [id, section] : lists) {
    EXPECT_EQ(window->list(id).header_tip(1), column_tip(section, 1)) << section;
    EXPECT_FALSE(window->list(id).header_tip(1).empty()) << section;
  }
  EXPECT_EQ(window->list(MainWindow::kDeviceList).header_tip(kColTc), column_tip("StatusListView", kColTc));
  // The tooltip comes with the mouse over the list, through the message loop, and goes with it.
  ListControl& rows = window->list(MainWindow::kDeviceList);
  EXPECT_EQ(rows.tooltip(), nullptr);
  MSG move{rows.hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5), 0, {}};
  EXPECT_FALSE(window->pre_translate(move));
  EXPECT_NE(rows.tooltip(), nullptr);
  MSG leave{rows.hwnd(), WM_MOUSELEAVE, 0, 0, 0, {}};
  EXPECT_FALSE(window->pre_translate(leave));
  EXPECT_EQ(rows.tooltip(), nullptr);
  // A cell: its whole text only where the column cuts it, control characters as blanks.
  announce(*window, "mac=0000000000AA;host=alpha;");
  DeviceTable& devices = window->runtime().devices();
  devices.list().set_cell(0, kColServer, "sip.example.org:5060;transport=tls\x01proxy=far-away.example.net");
  window->sync_lists();
  ListControl& shown = window->list(MainWindow::kDeviceList);
  EXPECT_EQ(shown.cell_tip(0, kColHost), "");
  EXPECT_EQ(shown.cell_tip(0, kColServer), "sip.example.org:5060;transport=tls proxy=far-away.example.net");
}

TEST_F(Win32WindowTest, TheSortArrowMarksTheLastSortUntilARowIsAppended) {
  auto window = make_window();
  add_phones(*window);
  HWND header = ListView_GetHeader(window->list(MainWindow::kDeviceList).hwnd());
  auto arrows = [&] {
    std::vector<std::string> out;
    for (int c = 0; c < kDeviceColumnCount; ++c) {
      HDITEMW item{};
      item.mask = HDI_FORMAT;
      Header_GetItem(header, c, &item);
      if (item.fmt & HDF_SORTUP) out.push_back(std::to_string(c) + " up");
      if (item.fmt & HDF_SORTDOWN) out.push_back(std::to_string(c) + " down");
    }
    return out;
  };
  EXPECT_TRUE(arrows().empty());
  click_header(*window, kColHost);
  EXPECT_EQ(arrows(), (std::vector<std::string>{"3 up"}));
  click_header(*window, kColHost);
  EXPECT_EQ(arrows(), (std::vector<std::string>{"3 down"}));
  click_header(*window, kColCheck);  // ticks, does not sort
  EXPECT_TRUE(arrows().empty());
  click_header(*window, kColModel);
  EXPECT_EQ(arrows(), (std::vector<std::string>{"1 up"}));
  announce(*window, "mac=0011CC000001;host=new;");  // appended after the sort: the order no longer holds
  EXPECT_TRUE(arrows().empty());
}

TEST_F(Win32WindowTest, TheDeviceListsColumnOrderIsKeptOnlyOnceMovedAndResetForgetsIt) {
  const std::string& ini = paths_.ini_path;
  {  // Nobody moves a column: no key.
    auto window = make_window();
    SendMessageW(window->hwnd(), WM_COMMAND, kCmdExit, 0);
    EXPECT_FALSE(ini_has_value(ini, "StatusListView", "ColumnOrder"));
  }
  std::vector<int> moved(kDeviceColumnCount);
  for (int i = 0; i < kDeviceColumnCount; ++i) moved[static_cast<size_t>(i)] = i;
  std::swap(moved[kColHost], moved[kColMac]);
  {  // A drag of "mac" to the place of "host" (what the header does when the user drags).
    auto window = make_window();
    ListView_SetColumnOrderArray(window->list(MainWindow::kDeviceList).hwnd(), kDeviceColumnCount, moved.data());
    SendMessageW(window->hwnd(), WM_COMMAND, kCmdExit, 0);
    EXPECT_EQ(ini_get_string(ini, "StatusListView", "ColumnOrder", "", 512), format_column_order(moved));
  }
  {  // The next run shows it so; "Reset columns" brings back the described order and widths.
    auto window = make_window();
    ListControl& devices = window->list(MainWindow::kDeviceList);
    EXPECT_EQ(devices.column_order(), moved);
    ListView_SetColumnWidth(devices.hwnd(), kColModel, scale_to_dpi(77, window->dpi()));
    devices.show_column(kColPcb, true);
    menu_choice_ = ListControl::kResetColumnsItem;
    window->open_column_menu(MainWindow::kDeviceList, POINT{0, 0});
    EXPECT_FALSE(ini_has_value(ini, "StatusListView", "ColumnOrder"));
    std::vector<int> described(kDeviceColumnCount);
    for (int i = 0; i < kDeviceColumnCount; ++i) described[static_cast<size_t>(i)] = i;
    EXPECT_EQ(devices.column_order(), described);
    EXPECT_EQ(devices.column_width(kColModel), scale_to_dpi(device_list_columns()[kColModel].width, window->dpi()));
    EXPECT_EQ(devices.column_width(kColPcb), 0);  // debug-only, hidden again
    SendMessageW(window->hwnd(), WM_COMMAND, kCmdExit, 0);
    EXPECT_FALSE(ini_has_value(ini, "StatusListView", "ColumnOrder"));
    EXPECT_EQ(ini_get_int(ini, "StatusListView", "Model", -1), device_list_columns()[kColModel].width);
  }
  // The log list keeps its order unsaved, as before.
  EXPECT_FALSE(ini_has_value(ini, "LogListView", "ColumnOrder"));
}

TEST_F(Win32WindowTest, DeleteThisMovesTheFileIntoTheRecycleBin) {
  // Wine's Recycle Bin is the Unix user's trash under $XDG_DATA_HOME; the
  // test runs with it pointing into the build folder, never at a real one.
  wchar_t data_home[1024] = {};
  if (GetEnvironmentVariableW(L"XDG_DATA_HOME", data_home, 1024) == 0) {
    GTEST_SKIP() << "XDG_DATA_HOME is not set: the real Recycle Bin is left alone";
  }
  std::string trash = to_utf8(data_home);
  const std::string ours = "/tests/win32/xdg-data";  // set by the build (tests/win32/CMakeLists.txt)
  if (trash.size() < ours.size() || trash.compare(trash.size() - ours.size(), ours.size(), ours) != 0) {
    GTEST_SKIP() << "XDG_DATA_HOME is not the build folder's: a real trash is left alone";
  }
  if (trash[0] == '/') trash = "Z:" + trash;  // the Unix path as Wine's drive Z: sees it
  trash += "/Trash/";
  // An empty trash (a name recycled before gets another name), which must
  // exist: Wine recycles only into a trash that exists, otherwise it deletes for good.
  std::filesystem::remove_all(trash);
  std::filesystem::create_directories(trash + "info");
  trash += "files/";
  std::filesystem::create_directories(trash);
  fake_trash_ = false;
  auto window = make_window();
  testing::write_file(paths_.firmware_dir + "recycled-2.2.0.gzf", "[PT-GZF]\r\nversion=2.2.0\r\nmodel=X1\r\n\r\npayload");
  gzf_rescan(window->runtime().firmware(), window->runtime().devices());
  window->sync_lists();
  ASSERT_EQ(shown_column(*window, MainWindow::kFirmwareList, kFwColFile), (std::vector<std::string>{"recycled-2.2.0.gzf"}));
  menu_choice_ = kCmdDeleteThis;
  window->open_firmware_menu(0, kFwColFile, POINT{0, 0});
  EXPECT_FALSE(testing::file_exists(paths_.firmware_dir + "recycled-2.2.0.gzf"));
  EXPECT_TRUE(testing::file_exists(trash + "recycled-2.2.0.gzf")) << trash;
  EXPECT_TRUE(shown_column(*window, MainWindow::kFirmwareList, kFwColFile).empty());  // rescanned
}

// A folder of the Unix side (an environment variable) as Wine's drive Z: sees it; empty when unset.
std::string unix_folder(const wchar_t* variable) {
  wchar_t value[1024] = {};
  if (GetEnvironmentVariableW(variable, value, 1024) == 0) return {};
  std::string folder = to_utf8(value);
  if (!folder.empty() && folder[0] == '/') folder = "Z:" + folder;
  return folder + "/";
}

// Runs the window's message loop for a while, as the program does (the
// lists' tooltips follow the mouse through it).
void pump_for(MainWindow& window, DWORD milliseconds) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < milliseconds) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) continue;
      if (window.pre_translate(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(20);
  }
}

RECT window_rect(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

TEST_F(Win32WindowTest, IconsComeAtTheSizesTheDpiAsksFor) {
  auto window = make_window();
  for (int size : {16, 20, 32, 48, 256}) {
    HICON icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr) << size;
    ICONINFO info{};
    GetIconInfo(icon, &info);
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
  HICON big = reinterpret_cast<HICON>(SendMessageW(window->hwnd(), WM_GETICON, ICON_BIG, 0));
  ASSERT_NE(big, nullptr);
  ICONINFO info{};
  GetIconInfo(big, &info);
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  EXPECT_EQ(bitmap.bmWidth, GetSystemMetricsForDpi(SM_CXICON, static_cast<UINT>(window->dpi())));
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
}

// The pictures: the find bar over 1,000 phones, the header menu, a header tooltip.
TEST_F(Win32WindowTest, Screenshots) {
  const std::string folder = unix_folder(L"DURORI_SCREENSHOT_DIR");
  if (folder.empty()) GTEST_SKIP() << "DURORI_SCREENSHOT_DIR is not set";
  std::filesystem::create_directories(folder);
  auto window = make_window();
  window->runtime().clear();  // the event log keeps the earlier tests' entries otherwise
  DeviceTable& devices = window->runtime().devices();
  const char* models[] = {"T21", "T23", "T46", "T48"};
  for (int n = 0; n < 1000; ++n) {
    char fields[160];
    std::snprintf(fields, sizeof fields, "mac=0011AA%06X;host=floor%d-desk%d;ip=10.0.%d.%d;", n, n % 10, n / 10,
                  n % 10, 10 + n / 10);
    devices.handle_announcement(fields);
    devices.list().set_cell(n, kColModel, models[n % 4]);
    devices.list().set_cell(n, kColVer, n % 7 == 0 ? "1.9.3" : "2.1.0");
  }
  const int dpi = window->dpi();
  SetWindowPos(window->hwnd(), HWND_TOP, 20, 20, scale_to_dpi(1000, dpi), scale_to_dpi(620, dpi), SWP_SHOWWINDOW);
  SetForegroundWindow(window->hwnd());
  window->sync_lists();
  window->set_find_text("floor3");
  devices.list().set_check(3, true);
  window->sync_lists();
  EXPECT_EQ(window->find_summary(), "100 of 1000 shown, 1 ticked");
  pump_for(*window, 300);
  EXPECT_TRUE(testing::save_screen_png(window_rect(window->hwnd()), folder + "win32_find_bar_1000_phones.png"));

  // The header menu, photographed while it is open.
  HWND header = ListView_GetHeader(window->list(MainWindow::kDeviceList).hwnd());
  RECT item{};
  Header_GetItemRect(header, kColHost, &item);
  POINT at{item.left + 10, item.bottom};
  ClientToScreen(header, &at);
  static std::string menu_shot;
  static RECT menu_area;
  menu_shot = folder + "win32_header_menu.png";
  menu_area = RECT{at.x - 10, at.y - 40, at.x + scale_to_dpi(260, dpi), at.y + scale_to_dpi(560, dpi)};
  const UINT_PTR timer = SetTimer(nullptr, 0, 600, [](HWND, UINT, UINT_PTR, DWORD) {
    testing::save_screen_png(menu_area, menu_shot);
    EndMenu();
  });
  HMENU menu = window->list(MainWindow::kDeviceList).make_column_menu();
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RETURNCMD, at.x, at.y, 0, window->hwnd(), nullptr);
  KillTimer(nullptr, timer);
  DestroyMenu(menu);
  EXPECT_TRUE(testing::file_exists(menu_shot));

  // A header's tooltip, shown by pointing at the header ("Ver") and waiting.
  Header_GetItemRect(header, kColVer, &item);
  POINT tip_at{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
  ClientToScreen(header, &tip_at);
  SetCursorPos(tip_at.x - 2, tip_at.y);
  pump_for(*window, 100);
  SetCursorPos(tip_at.x, tip_at.y);
  pump_for(*window, 1500);
  const RECT shown = window_rect(window->hwnd());
  EXPECT_TRUE(testing::save_screen_png(RECT{shown.left, tip_at.y - scale_to_dpi(60, dpi), shown.left + scale_to_dpi(500, dpi),
                                            tip_at.y + scale_to_dpi(160, dpi)},
                                       folder + "win32_header_tooltip.png"));

  // A toolbar button's tooltip (" Durori ").
  RECT button{};
  SendMessageW(window->tool_bar(), TB_GETRECT, kCmdScan, reinterpret_cast<LPARAM>(&button));
  POINT button_at{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
  ClientToScreen(window->tool_bar(), &button_at);
  SetCursorPos(button_at.x - 2, button_at.y);
  pump_for(*window, 100);
  SetCursorPos(button_at.x, button_at.y);
  pump_for(*window, 1500);
  EXPECT_TRUE(testing::save_screen_png(RECT{shown.left, shown.top, shown.left + scale_to_dpi(500, dpi),
                                            button_at.y + scale_to_dpi(80, dpi)},
                                       folder + "win32_toolbar_tooltip.png"));

  // A cell that its column cuts ("host") shows its whole text.
  HWND list = window->list(MainWindow::kDeviceList).hwnd();
  RECT cell{};
  cell.top = kColHost;
  cell.left = LVIR_BOUNDS;
  SendMessageW(list, LVM_GETSUBITEMRECT, 2, reinterpret_cast<LPARAM>(&cell));
  POINT cell_at{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
  ClientToScreen(list, &cell_at);
  SetCursorPos(cell_at.x - 2, cell_at.y);
  pump_for(*window, 100);
  SetCursorPos(cell_at.x, cell_at.y);
  pump_for(*window, 1500);
  EXPECT_TRUE(testing::save_screen_png(RECT{shown.left, cell_at.y - scale_to_dpi(100, dpi), shown.left + scale_to_dpi(500, dpi),
                                            cell_at.y + scale_to_dpi(100, dpi)},
                                       folder + "win32_cell_tooltip.png"));
}

TEST(Win32Dpi, SizesScaleToTheMonitorAndBack) {
  struct Case {
    int value, dpi, pixels;
  };
  const Case cases[] = {{100, 96, 100}, {100, 120, 125}, {100, 144, 150}, {460, 192, 920}, {18, 120, 23}, {0, 144, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(scale_to_dpi(c.value, c.dpi), c.pixels) << c.value << " at " << c.dpi;
    EXPECT_EQ(scale_to_96(c.pixels, c.dpi), c.value) << c.pixels << " at " << c.dpi;
  }
}

}  // namespace
}  // namespace durori

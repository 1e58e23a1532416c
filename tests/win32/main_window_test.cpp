// The Windows main window, created for real inside the test program (under
// Wine on the Windows stage's virtual display) with its timer off, so
// nothing opens a socket, and driven with window messages: title and class,
// menus, toolbar, tabs, the virtual lists' contents and check boxes (the
// state the list view asks for comes from the core's table), header-click
// sorting and the check-all title, the device, firmware and column menus,
// dropped files, the tray, the About box, export and copy, and the INI file
// written when the window closes.
#include "base/ini.h"
#include "base/ipv4.h"
#include "engine/runtime.h"
#include "engine/settings_list.h"
#include "firmware/firmware_list.h"
#include "log/event_log.h"
#include "platform/wide_text_win32.h"
#include "protocol/device_columns.h"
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
};

TEST_F(Win32WindowTest, TitleClassAndMenuBar) {
  auto window = make_window();
  EXPECT_EQ(window_text(window->hwnd()), "LDX Durori 1.084 - (Oct 26 2020, 13:28:05)");
  wchar_t name[64] = {};
  GetClassNameW(window->hwnd(), name, 64);
  EXPECT_EQ(to_utf8(name), "LDXfinder");
  HMENU bar = GetMenu(window->hwnd());
  EXPECT_EQ(menu_texts(bar), (std::vector<std::string>{"&File", "&Help"}));
  EXPECT_EQ(menu_texts(GetSubMenu(bar, 0)), (std::vector<std::string>{"Export device list...", "-", "E&xit"}));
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
    RECT cell{};
    cell.top = kColHost;
    cell.left = LVIR_BOUNDS;
    SendMessageW(devices.hwnd(), LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&cell));
    NMITEMACTIVATE click{};
    click.iItem = 0;
    click.ptAction = {(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
    shown_menu_.clear();
    notify(*window, devices.hwnd(), NM_RCLICK, &click.hdr);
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
  ASSERT_EQ(shown_menu_.size(), static_cast<size_t>(kDeviceColumnCount - 1));  // every column but "*"
  EXPECT_EQ(shown_menu_.front(), "Model");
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

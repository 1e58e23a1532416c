// The main window on the offscreen platform, without its timer (nothing
// opens a socket here): title, menus, toolbar, tabs, the lists' columns,
// sorting and the check-all click, both context menus, the layout after a
// resize, the tray and its fallback, dropped files, the About box and the
// shutdown sequence's INI writes.
#include "gui/about_dialog.h"
#include "gui/client_area.h"
#include "base/ini.h"
#include "base/ipv4.h"
#include "engine/settings_list.h"
#include "gui/main_window.h"
#include "gui/window_layout.h"
#include "firmware/firmware_list.h"
#include "gui_test_support.h"
#include "log/event_log.h"
#include "gui/list_table_model.h"
#include "gui/list_view.h"
#include "gui/part_status_bar.h"
#include "gui/shared_font.h"
#include "gui/tool_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QItemSelectionModel>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace durori {
namespace {

using namespace std::chrono_literals;
using testing::run_events_for;
using testing::run_events_until;

// Builds each window with its own program folder and no timer. The network cards, the modal loop
// and the export dialog are replaced by members that the tests set and read.
class MainWindowTest : public ::testing::Test {
 protected:
  std::unique_ptr<MainWindow> make_window(bool debug_mode = false, bool tray_available = false) {
    MainWindowOptions options;
    options.paths = dir_.paths();
    options.debug_mode = debug_mode;
    options.start_timer = false;
    // Copied into the lambda, because the window may ask for it after make_window has returned.
    options.tray_available = [tray_available] { return tray_available; };
    options.list_cards = [this] { return cards_; };  // never the host's cards
    // Dialogs are never run. Each request is counted and its title kept, and an About box also
    // hands over its version line.
    options.run_modal = [this](QDialog& dialog) {
      ++modal_runs_;
      modal_caption_ = dialog.windowTitle();
      if (auto* about = qobject_cast<AboutDialog*>(&dialog)) about_version_ = about->version_line();
    };
    options.choose_export_file = [this](const QString& suggested) {
      // An unset choose_export_ answers with an empty name, the same as a cancelled file dialog.
      return choose_export_ ? choose_export_(suggested) : QString();
    };
    options.move_to_trash = [](const std::string&) { return false; };  // never the user's trash: deleted
    return std::make_unique<MainWindow>(std::move(options));
  }

  void announce(MainWindow& window, const std::string& fields) {
    window.runtime().devices().handle_announcement(fields.c_str());
    // No timer runs, so the model is synced here to show the new row at once.
    window.device_model()->sync();
  }

  std::vector<std::string> device_column(MainWindow& window, int column) {
    std::vector<std::string> out;
    // Reads the model's copy, which is what the view shows, not the core table.
    for (int r = 0; r < window.device_model()->rowCount(); ++r) out.push_back(window.device_model()->cell(r, column));
    return out;
  }

  std::vector<std::string> log_texts() {
    std::vector<std::string> out;
    ListTable& list = event_log().list();
    // Only the event-text column of every row in the global event log.
    for (int r = 0; r < list.row_count(); ++r) out.push_back(list.cell_text(r, kLogColumnEvent));
    return out;
  }

  static void click_header(ListView* view, int section) {
    QHeaderView* header = view->horizontalHeader();
    // The centre of the section in the header's viewport coordinates, which take horizontal
    // scrolling into account.
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  }

  static void right_click(ListView* view, const QPoint& at) {
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, at);
    // The press and release alone produce no context menu event, so one is sent by hand at the
    // same point.
    QContextMenuEvent menu_event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &menu_event);
  }

  static QStringList action_texts(const QMenu* menu) {
    QStringList out;
    // Separators have no text and show up as empty strings in the expected lists.
    for (const QAction* action : menu->actions()) out << action->text();
    return out;
  }

  testing::ProgramDirFixture dir_;
  // Empty unless a test fills it, so the Setting tab lists only the cards a test supplies.
  std::vector<NetworkCard> cards_;
  std::function<QString(const QString&)> choose_export_;
  int modal_runs_ = 0;
  QString modal_caption_;
  QString about_version_;
};

// The title is compared in full, build stamp included.
TEST_F(MainWindowTest, TitleAndMenuBar) {
  auto window = make_window();
  EXPECT_EQ(window->windowTitle(), "LDX Durori 1.084 - (Oct 26 2020, 13:28:05)");
  const QList<QAction*> menus = window->menuBar()->actions();
  ASSERT_EQ(menus.size(), 2);
  EXPECT_EQ(menus[0]->text(), "&File");
  // The empty string is the separator before Exit.
  EXPECT_EQ(action_texts(menus[0]->menu()), (QStringList{"Export device list...", "Find...", "", "E&xit"}));
  EXPECT_EQ(menus[1]->text(), "&Help");
  EXPECT_EQ(action_texts(menus[1]->menu()), QStringList{"&About ..."});
}

TEST_F(MainWindowTest, ToolbarButtonsKeepTheirTextsAndTheTestButtonsComeOnlyInDebugMode) {
  struct Case {
    bool debug_mode;
    QStringList entries;  // "|" for a separator
  };
  // The texts keep their padding spaces. Debug mode adds two test buttons at the end, each
  // followed by a separator.
  const Case cases[] = {
      {false, {"|", " Durori ", "|", "  Clear ", "|", " Update* ", "|", " Reboot* ", "|"}},
      {true,
       {"|", " Durori ", "|", "  Clear ", "|", " Update* ", "|", " Reboot* ", "|", " bc Test ", "|", " uc Test ", "|"}},
  };
  for (const Case& c : cases) {
    auto window = make_window(c.debug_mode);
    // Shown first, since a button of a hidden window is never visible.
    window->show();
    QStringList entries;
    for (QAction* action : window->tool_bar()->actions()) {
      if (action->isSeparator()) {
        entries << "|";
        continue;
      }
      auto* button = qobject_cast<QToolButton*>(window->tool_bar()->widgetForAction(action));
      ASSERT_NE(button, nullptr);
      entries << button->text();
      EXPECT_TRUE(button->isVisible()) << button->text().toStdString();
    }
    EXPECT_EQ(entries, c.entries) << "debug mode " << c.debug_mode;
  }
}

TEST_F(MainWindowTest, TabsShowTheirListsAndTheLogListStaysInView) {
  auto window = make_window();
  window->show();
  QTabWidget* tabs = window->tabs();
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(0), "Status");
  EXPECT_EQ(tabs->tabText(1), "Firmware");
  EXPECT_EQ(tabs->tabText(2), "Setting");
  EXPECT_EQ(tabs->currentIndex(), 0);

  struct Case {
    int tab;
    ListView* shown;
  };
  // Tab 0 comes last, to check that coming back hides the other lists again.
  for (const Case& c : {Case{1, window->firmware_view()}, Case{2, window->settings_view()},
                        Case{0, window->device_view()}}) {
    tabs->setCurrentIndex(c.tab);
    for (ListView* list : {window->device_view(), window->firmware_view(), window->settings_view()}) {
      EXPECT_EQ(list->isVisible(), list == c.shown) << "tab " << c.tab;
    }
    // The log list sits outside the tabs and stays visible whichever tab is current.
    EXPECT_TRUE(window->log_view()->isVisible());
  }
  // No cards are supplied, so the Setting list starts empty with its three columns: "*", Item and
  // Data.
  EXPECT_EQ(window->settings_view()->model()->rowCount(), 0);
  EXPECT_EQ(window->settings_view()->model()->columnCount(), 3);
}

// Outside debug mode the debug-only columns are hidden unless the INI file
// gives them a width above 0 (as the header's column menu leaves it).
TEST_F(MainWindowTest, DeviceListHas27ColumnsWithTheDebugColumnsHiddenOutsideDebugMode) {
  // INI widths win in both modes: Model gets 77, pcb 50 and sudf 40 as given, and rom's 0 keeps it
  // hidden.
  testing::write_file(dir_.ini_path(), "[StatusListView]\nModel=77\npcb=50\nsudf=40\nrom=0\n");
  const QStringList titles = {"*",     "Model",   "Ver",   "host", "Type", "IP addr", "WebPort", "mask", "gate",
                              "mac",   "gzfver",  "gzfile", "gzflen", "notify", "on time", "uname", "server", "reg",
                              "tc",    "pcb",     "rom",   "logo", "pn",   "tseq",    "rseq",    "tudf", "sudf"};
  for (bool debug_mode : {false, true}) {
    auto window = make_window(debug_mode);
    QHeaderView* header = window->device_view()->horizontalHeader();
    ASSERT_EQ(header->count(), 27);
    for (int c = 0; c < 27; ++c) {
      // The model gives the same 27 titles in both modes.
      EXPECT_EQ(window->device_model()->headerData(c, Qt::Horizontal).toString(), titles[c]);
    }
    EXPECT_EQ(header->sectionSize(kColModel), 77);
    EXPECT_EQ(header->sectionSize(kColGzFile), 160);
    EXPECT_EQ(header->sectionSize(kColPcb), 50);
    EXPECT_EQ(header->sectionSize(kColSudf), 40);
    EXPECT_EQ(header->sectionSize(kColRom), 0);
    // Debug-only columns without an INI width get 0 outside debug mode and their default width
    // inside it. tc is not one of them and keeps 32 in both modes.
    EXPECT_EQ(header->sectionSize(kColTseq), debug_mode ? 36 : 0);
    EXPECT_EQ(header->sectionSize(kColLogo), debug_mode ? 32 : 0);
    EXPECT_EQ(header->sectionSize(kColTc), 32);
    EXPECT_EQ(window->device_view()->font().family(), shared_font().family());
  }
}

TEST_F(MainWindowTest, HeaderClicksSortInFourStatesAndTheStarTitleChecksAll) {
  auto window = make_window();
  // Wide enough for the header sections clicked below to be on screen.
  window->resize(1400, 500);
  window->show();
  const std::vector<std::string> lengths = {"12", "100", "9"};
  for (int i = 0; i < 3; ++i) {
    announce(*window, "mac=00000000000" + std::to_string(i) + ";");
    // Written straight into the core table; the sync after the loop brings the values into the
    // model.
    window->runtime().devices().list().set_cell(i, kColGzfLen, lengths[static_cast<size_t>(i)]);
  }
  window->device_model()->sync();

  // At start the first click on "*" checks every row, the second unchecks them.
  click_header(window->device_view(), kColCheck);
  for (int r = 0; r < 3; ++r) EXPECT_TRUE(window->device_model()->checked(r));
  click_header(window->device_view(), kColCheck);
  for (int r = 0; r < 3; ++r) EXPECT_FALSE(window->device_model()->checked(r));

  // Numbers sort as 9 < 12 < 100 and text sorts as "100" < "12" < "9", so the four states give
  // four orders and the fifth click starts the cycle again.
  const std::vector<std::vector<std::string>> expected = {
      {"9", "12", "100"},  // ascending by number
      {"100", "12", "9"},  // descending by number
      {"100", "12", "9"},  // ascending as text
      {"9", "12", "100"},  // descending as text
      {"9", "12", "100"},  // and round again
  };
  for (size_t click = 0; click < expected.size(); ++click) {
    click_header(window->device_view(), kColGzfLen);
    EXPECT_EQ(device_column(*window, kColGzfLen), expected[click]) << "click " << click + 1;
  }
  // The view's rows follow the table's order.
  EXPECT_EQ(window->device_model()->cell(0, kColMac), window->runtime().devices().list().cell_text(0, kColMac));
}

TEST_F(MainWindowTest, ClickingACheckBoxTicksThePhoneInTheCoreTable) {
  auto window = make_window();
  window->show();
  announce(*window, "mac=0000000000AA;");
  announce(*window, "mac=0000000000BB;");
  ListView* view = window->device_view();
  // Row 1 is the second phone announced; only its table row gets the check.
  testing::click_check_box(view, window->device_model()->index(1, kColCheck));
  EXPECT_TRUE(window->runtime().devices().list().is_checked(1));
  EXPECT_FALSE(window->runtime().devices().list().is_checked(0));
}

TEST_F(MainWindowTest, TheSettingTabListsTheCardsAndUntickingOneLeavesItOutOfBroadcasts) {
  auto address = [](const char* text) { return inet_addr_win(text); };
  // eth0 has interface index 2 and wlan0 index 3, each with a /24 prefix and one address.
  cards_ = {{"eth0", 2, address("10.41.0.1"), 24, {address("10.41.0.1")}},
            {"wlan0", 3, address("192.168.1.20"), 24, {address("192.168.1.20")}}};
  auto window = make_window();
  window->resize(640, 480);
  window->show();
  window->tabs()->setCurrentIndex(2);
  Runtime& runtime = window->runtime();
  // Eight phone MACs, ending in 10 to 17, are remembered as reached through card 2, which gives
  // eth0's "8 phones".
  for (int i = 0; i < 8; ++i) runtime.endpoint().phone_cards.remember("0A41000000" + std::to_string(10 + i), 2);
  // The settings are read before the cards are refreshed into the list, and the model is synced by
  // hand because no timer runs.
  runtime.card_settings().load();
  runtime.card_settings().refresh_cards();
  ListTableModel& rows = *window->settings_model();
  rows.sync();
  // Two cards give two rows, both ticked, because no SkipCards key exists yet.
  ASSERT_EQ(rows.rowCount(), 2);
  EXPECT_EQ(rows.cell(0, kSetColItem), "eth0");
  EXPECT_EQ(rows.cell(0, kSetColData), "10.41.0.1/24  8 phones");
  EXPECT_EQ(rows.cell(1, kSetColItem), "wlan0");
  EXPECT_TRUE(rows.checked(0) && rows.checked(1));
  run_events_for(100ms);
  // The grab is saved to the screenshot folder; only the saving is checked.
  EXPECT_TRUE(window->grab().save(QString::fromStdString(testing::screenshot_folder() + "/setting_tab_two_cards.png")));

  ListView* view = window->settings_view();
  testing::click_check_box(view, rows.index(1, kSetColCheck));
  // Until take_user_ticks runs, the untick lives only in the list.
  EXPECT_FALSE(ini_has_value(dir_.ini_path(), "Local", "SkipCards"));  // taken at the next tick
  runtime.card_settings().take_user_ticks();
  EXPECT_EQ(ini_get_string(dir_.ini_path(), "Local", "SkipCards", "", 64), "wlan0");
  SendCard used[CardSet::kMaxCards];
  // With wlan0 skipped, broadcasts go out on one card only, eth0's index 2.
  ASSERT_EQ(runtime.endpoint().cards.broadcast_cards(used), 1u);
  EXPECT_EQ(used[0].index, 2u);
}

TEST_F(MainWindowTest, APinnedCardShowsTickedAndGreyedAndItsTickCannotBeChanged) {
  auto address = [](const char* text) { return inet_addr_win(text); };
  cards_ = {{"eth0", 2, address("10.41.0.1"), 24, {address("10.41.0.1")}},
            {"wlan0", 3, address("192.168.1.20"), 24, {address("192.168.1.20")}}};
  auto window = make_window();
  window->resize(640, 480);
  window->show();
  window->tabs()->setCurrentIndex(2);
  Runtime& runtime = window->runtime();
  // Pinned to wlan0's address, so wlan0 shows ticked and eth0 unticked, and both check cells are
  // disabled.
  runtime.endpoint().cards.set_pinned_address(address("192.168.1.20"));
  runtime.card_settings().load();
  runtime.card_settings().refresh_cards();
  ListTableModel& rows = *window->settings_model();
  rows.sync();
  ASSERT_EQ(rows.rowCount(), 2);
  EXPECT_FALSE(rows.checked(0));
  EXPECT_TRUE(rows.checked(1));
  for (int row = 0; row < 2; ++row) EXPECT_FALSE(rows.flags(rows.index(row, kSetColCheck)) & Qt::ItemIsEnabled) << row;
  // setData refuses the change, so the tick stays and no SkipCards key is written.
  EXPECT_FALSE(rows.setData(rows.index(1, kSetColCheck), Qt::Unchecked, Qt::CheckStateRole));
  runtime.card_settings().take_user_ticks();
  rows.sync();
  EXPECT_TRUE(rows.checked(1));
  EXPECT_FALSE(ini_has_value(dir_.ini_path(), "Local", "SkipCards"));
  run_events_for(100ms);
  EXPECT_TRUE(window->grab().save(QString::fromStdString(testing::screenshot_folder() + "/setting_tab_pinned_card.png")));
}

TEST_F(MainWindowTest, DeviceMenuHoldsItsItemsInOrderAndRecordsTheRightClick) {
  struct Case {
    bool debug_mode;
    QStringList items;
  };
  // Debug mode inserts "open gzfpath" and "BC-Test" after Reboot.
  const Case cases[] = {
      {false, {"Webpage", "Reboot", "DHCP", "Default IP", "Update", "SoftPhone"}},
      {true, {"Webpage", "Reboot", "open gzfpath", "BC-Test", "DHCP", "Default IP", "Update", "SoftPhone"}},
  };
  for (const Case& c : cases) {
    auto window = make_window(c.debug_mode);
    EXPECT_EQ(action_texts(window->device_menu()), c.items);
  }

  auto window = make_window();
  window->resize(1000, 500);
  window->show();
  announce(*window, "mac=000000000001;host=one;");
  announce(*window, "mac=000000000002;host=two;");
  ListView* view = window->device_view();
  // Before any right-click, no column is recorded and no phone is focused.
  EXPECT_EQ(window->device_right_click_column(), -1);
  EXPECT_EQ(window->focused_device(), std::nullopt);

  // The host cell of row 1 records kColHost and focuses the second phone's MAC.
  right_click(view, view->visualRect(window->device_model()->index(1, kColHost)).center());
  EXPECT_EQ(window->device_right_click_column(), kColHost);
  EXPECT_EQ(window->focused_device(), std::optional<std::string>("000000000002"));
  EXPECT_TRUE(window->device_menu()->isVisible());
  window->device_menu()->hide();

  // Below the last row: the menu still opens, the focused row stays.
  const QRect ip_cell = view->visualRect(window->device_model()->index(1, kColIpAddr));
  // The point is three pixels above the viewport's bottom, in the IP column and well below the two
  // rows. The column is still recorded, while the phone focused before stays focused.
  right_click(view, QPoint(ip_cell.center().x(), view->viewport()->height() - 3));
  EXPECT_EQ(window->device_right_click_column(), kColIpAddr);
  EXPECT_EQ(window->focused_device(), std::optional<std::string>("000000000002"));
  EXPECT_TRUE(window->device_menu()->isVisible());
  window->device_menu()->hide();
}

TEST_F(MainWindowTest, FirmwareMenuDeletesTheRightClickedFile) {
  std::filesystem::create_directories(dir_.firmware_dir());
  for (const char* name : {"a.gzf", "b.gzf"}) {
    // Two minimal firmware files, each with only a version field and 10 payload bytes.
    testing::write_file(dir_.firmware_dir() + name, testing::firmware_image({{"version", "1.0"}}, 10));
  }
  auto window = make_window();
  window->show();
  window->tabs()->setCurrentIndex(1);
  // The action texts are compared exactly as the window spells them.
  EXPECT_EQ(action_texts(window->firmware_menu()), (QStringList{"Delele This", "Delele Selected", "Delele All"}));

  // The window has no timer, so the folder is scanned and the model synced by hand.
  gzf_rescan(window->runtime().firmware(), window->runtime().devices());
  window->firmware_model()->sync();
  ASSERT_EQ(window->firmware_model()->rowCount(), 2);
  ListView* view = window->firmware_view();
  // Remembered before the delete, because the delete changes the rows.
  const std::string clicked = window->firmware_model()->cell(1, kFwColFile);
  right_click(view, view->visualRect(window->firmware_model()->index(1, kFwColLen)).center());
  EXPECT_EQ(window->runtime().firmware().right_click_row(), 1);
  EXPECT_EQ(window->runtime().firmware().right_click_column(), kFwColLen);
  ASSERT_TRUE(window->firmware_menu()->isVisible());
  // The first action works on the right-clicked row, row 1.
  window->firmware_menu()->actions()[0]->trigger();  // "Delele This"
  window->firmware_menu()->hide();

  // The file is gone from the folder, and the list now holds only the other file.
  EXPECT_FALSE(testing::file_exists(dir_.firmware_dir() + clicked));
  ASSERT_EQ(window->firmware_model()->rowCount(), 1);
  EXPECT_NE(window->firmware_model()->cell(0, kFwColFile), clicked);

  // A right-click below the rows records row -1.
  right_click(view, QPoint(20, view->viewport()->height() - 3));
  EXPECT_EQ(window->runtime().firmware().right_click_row(), -1);
  window->firmware_menu()->hide();
}

TEST_F(MainWindowTest, LayoutKeepsTheLogListAQuarterHighAboveTheStatusBar) {
  auto window = make_window();
  window->show();
  for (QSize size : {QSize(640, 480), QSize(1000, 777), QSize(500, 300)}) {
    window->resize(size);
    // A top-level resize may complete only after a few event loop turns, so the test waits for the
    // new size and then a little longer for the layout to settle.
    run_events_until([&] { return window->size() == size; }, 1s);
    run_events_for(20ms);
    const QWidget* client = window->client_area();
    const int w = client->width();
    const int h = client->height();
    const QRect status = window->status_bar()->geometry();
    const QRect log = window->log_view()->geometry();
    const QRect tabs = window->tabs()->geometry();
    const int t = window->tool_bar()->height();
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));

    // The status bar spans the client area's full width along its bottom.
    EXPECT_EQ(status, QRect(0, h - status.height(), w, status.height()));
    EXPECT_GT(status.height(), 0);
    // The log list sits 3 in from the left, is 7 narrower than the client area and is a quarter of
    // its height; for example, 100 pixels high when h is 400.
    EXPECT_EQ(log, QRect(3, h - status.height() - h / 4, w - 7, h / 4));
    EXPECT_EQ(log.bottom() + 1, status.top());  // flush above the status bar
    EXPECT_EQ(window->tool_bar()->geometry(), QRect(0, 0, w, t));
    // The tabs start 3 below the toolbar and share the log list's left edge and width.
    EXPECT_EQ(tabs.top(), t + 3);
    EXPECT_EQ(tabs.left(), 3);
    EXPECT_EQ(tabs.width(), w - 7);
    EXPECT_LT(tabs.bottom(), log.top());
    const auto edges = window->status_bar()->part_edges();
    // The status bar parts end at 120, 240 and 320, and the last part stretches to the right edge.
    EXPECT_EQ(edges, (std::array<int, 4>{120, 240, 320, w}));
    EXPECT_EQ(window->status_bar()->part_rect(3).right() + 1, w);
    EXPECT_EQ(window->status_bar()->part_rect(1), QRect(120, 0, 120, status.height()));
  }
}

TEST_F(MainWindowTest, WithoutASystemTrayMinimisingLeavesTheWindowInTheTaskBar) {
  auto window = make_window(false, /*tray_available=*/false);
  window->show();
  window->showMinimized();
  // Gives the window system time to handle the minimise.
  run_events_for(50ms);
  EXPECT_TRUE(window->isMinimized());
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->tray()->icon_shown());
}

TEST_F(MainWindowTest, WithASystemTrayMinimisingHidesIntoTheTrayUntilRestore) {
  auto window = make_window(false, /*tray_available=*/true);
  window->show();
  EXPECT_FALSE(window->tray()->icon_shown());
  window->showMinimized();
  // With a tray, the window hides itself once minimised, which may take a few event loop turns.
  ASSERT_TRUE(run_events_until([&] { return !window->isVisible(); }, 1s));
  EXPECT_TRUE(window->tray()->icon_shown());
  EXPECT_EQ(action_texts(window->tray()->menu()), (QStringList{"About", "Restore", "Exit"}));

  window->tray()->menu()->actions()[1]->trigger();  // "Restore": four ticks from now
  EXPECT_EQ(window->runtime().schedule().restore_countdown(), 4);
  window->restore_from_tray();  // what the fourth tick does
  run_events_for(20ms);
  // restore_from_tray shows the window, ends the minimised state and takes the tray icon away
  // again.
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isMinimized());
  EXPECT_FALSE(window->tray()->icon_shown());

  window->tray()->menu()->actions()[0]->trigger();  // "About"
  // About from the tray goes through the same run_modal seam as the menu.
  EXPECT_EQ(modal_runs_, 1);
}

TEST_F(MainWindowTest, ExitFromTheTrayWhileHiddenShutsDownAndSavesTheNormalPlacement) {
  auto window = make_window(false, /*tray_available=*/true);
  QSignalSpy finished(window.get(), &MainWindow::finished);
  window->show();
  window->showMinimized();
  ASSERT_TRUE(run_events_until([&] { return !window->isVisible(); }, 1s));
  window->tray()->menu()->actions()[2]->trigger();  // "Exit"
  // finished comes from the shutdown sequence, which may run after the trigger returns.
  ASSERT_TRUE(run_events_until([&] { return finished.count() == 1; }, 1s));
  EXPECT_FALSE(window->tray()->icon_shown());
  // The placement saved is the normal one, the same 100 and 480 that a close from a maximised
  // window writes further down, not a minimised or hidden state.
  EXPECT_EQ(ini_get_string(dir_.ini_path(), "Window", "Xpos", "", 32), "100");
  EXPECT_EQ(ini_get_string(dir_.ini_path(), "Window", "Width", "", 32), "480");
}

// A stored placement that fails its test: the program does not place the
// window; it appears where the window system puts a new 640 x 480 window
// (the seam stands in for that choice of the frame's corner), and once shown
// its placement is written back, so the bad keys do not stay. A window left
// at the screen's left edge is not saved, as at exit.
TEST_F(MainWindowTest, ARejectedPlacementLeavesTheWindowToTheWindowSystemAndIsRewrittenOnceShown) {
  // Each case gives where the window system would put the window and whether that placement gets
  // saved.
  const struct {
    const char* label;
    QPoint system_choice;
    bool saved;
  } cases[] = {
      {"placed at 37, 52", {37, 52}, true},
      {"placed at the screen's left edge", {-2, 52}, false},
  };
  for (const auto& c : cases) {
    const std::string ini = dir_.ini_path();
    // A stored placement of 100 x 300 at 5, 6, which the window rejects.
    const std::string rejected = "[Window]\r\nXpos=5\r\nYpos=6\r\nWidth=100\r\nHeight=300\r\n";
    testing::write_file(ini, rejected);
    MainWindowOptions options;
    options.paths = dir_.paths();
    options.start_timer = false;
    options.tray_available = [] { return false; };
    // make_window does not set new_window_position, so the options are built here.
    options.new_window_position = [&c] { return c.system_choice; };
    auto window = std::make_unique<MainWindow>(std::move(options));
    EXPECT_EQ(window->geometry().size(), QSize(640, 480)) << c.label;
    // Construction writes nothing: the file still starts with the rejected text, byte for byte.
    EXPECT_EQ(testing::read_file(ini).substr(0, rejected.size()), rejected) << c.label << ": written before the show";
    window->show();
    run_events_for(50ms);
    EXPECT_EQ(window->pos(), c.system_choice) << c.label << ": the program moved the window";
    const QRect placed = window->geometry();
    // Saving requires both coordinates to be at least 1. (37, 52) passes and is written back with
    // 640 x 480; (-2, 52) fails, and the rejected 5, 6, 100 and 300 stay.
    ASSERT_EQ(placed.x() >= 1 && placed.y() >= 1, c.saved) << c.label;
    EXPECT_EQ(ini_get_int(ini, "Window", "Xpos", -1), c.saved ? placed.x() : 5) << c.label;
    EXPECT_EQ(ini_get_int(ini, "Window", "Ypos", -1), c.saved ? placed.y() : 6) << c.label;
    EXPECT_EQ(ini_get_int(ini, "Window", "Width", -1), c.saved ? 640 : 100) << c.label;
    EXPECT_EQ(ini_get_int(ini, "Window", "Height", -1), c.saved ? 480 : 300) << c.label;
    // Closed before the next case writes the same INI file again.
    window->close();
  }
}

TEST_F(MainWindowTest, ADroppedFileIsCopiedIntoTheFirmwareFolderAndListed) {
  auto window = make_window();
  window->show();
  const std::string first = dir_.dir().file("new.gzf");
  const std::string second = dir_.dir().file("other.gzf");
  testing::write_file(first, testing::firmware_image({{"version", "2.0"}, {"pcb", "A1"}}, 100));
  testing::write_file(second, testing::firmware_image({{"version", "3.0"}}, 100));

  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(first)), QUrl::fromLocalFile(QString::fromStdString(second))});
  const QPoint at = window->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
  // Events are sent synchronously, so the handling is complete once sendEvent returns.
  QCoreApplication::sendEvent(window.get(), &enter);
  // The drag is accepted for local file URLs.
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
  QCoreApplication::sendEvent(window.get(), &drop);

  EXPECT_EQ(testing::read_file(dir_.firmware_dir() + "new.gzf"), testing::read_file(first));
  EXPECT_FALSE(testing::file_exists(dir_.firmware_dir() + "other.gzf"));  // only the first file counts
  const auto texts = log_texts();
  // The log records the drop with the source path, followed by a newline.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "DropFile: " + first + "\n"), texts.end());
  ASSERT_EQ(window->firmware_model()->rowCount(), 1);
  EXPECT_EQ(window->firmware_model()->cell(0, kFwColFile), "new.gzf");
  // The copied file is scanned at once; its version field 2.0 appears without a manual rescan.
  EXPECT_EQ(window->firmware_model()->cell(0, kFwColVersion), "2.0");

  // Nothing that is not a local file is taken.
  QMimeData remote;
  remote.setUrls({QUrl("http://example.invalid/x.gzf")});
  QDragEnterEvent remote_enter(at, Qt::CopyAction, &remote, Qt::LeftButton, {});
  QCoreApplication::sendEvent(window.get(), &remote_enter);
  // Refused already at drag-enter, so no drop would follow.
  EXPECT_FALSE(remote_enter.isAccepted());
}

TEST_F(MainWindowTest, AboutOpensFromTheMenuAndBothAltKeys) {
  auto window = make_window();
  window->show();
  // Key shortcuts only reach an active window, so the test waits for activation first.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  // Help is the second menu, and its only action opens About.
  window->menuBar()->actions()[1]->menu()->actions()[0]->trigger();
  EXPECT_EQ(modal_runs_, 1);
  EXPECT_EQ(modal_caption_, "About");
  EXPECT_EQ(about_version_, "LDX Durori Version 1.084");
  // Alt+Shift+? and Alt+/ both open About, each adding one modal run.
  QTest::keyClick(window.get(), Qt::Key_Question, Qt::AltModifier | Qt::ShiftModifier);
  EXPECT_EQ(modal_runs_, 2);
  QTest::keyClick(window.get(), Qt::Key_Slash, Qt::AltModifier);
  EXPECT_EQ(modal_runs_, 3);
}

TEST_F(MainWindowTest, TheLogListFollowsItsNewestRow) {
  auto window = make_window();
  window->show();
  // log_event adds rows outside the view, and the model catches up through the event loop, hence
  // the wait of up to two seconds.
  for (int i = 0; i < 300; ++i) log_event("entry %d\n", i);
  ASSERT_TRUE(run_events_until([&] { return window->log_model()->rowCount() == 300; }, 2s));
  run_events_for(20ms);
  QScrollBar* bar = window->log_view()->verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  // The scroll bar is at its maximum, so the newest row is in view.
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(MainWindowTest, ClearEmptiesTheDeviceListAndTheLogList) {
  auto window = make_window();
  announce(*window, "mac=000000000001;");
  log_event("something\n");
  // Looked up by its text, without the padding the button shows.
  QAction* clear = find_tool_bar_action(window->tool_bar(), "Clear");
  ASSERT_NE(clear, nullptr);
  clear->trigger();
  // Both models are synced by hand, because no timer replays them.
  window->device_model()->sync();
  window->log_model()->sync();
  EXPECT_EQ(window->device_model()->rowCount(), 0);
  EXPECT_EQ(window->log_model()->rowCount(), 0);
}

TEST_F(MainWindowTest, ClosingSavesTheWidthsInOrderAndTheNormalRectangle) {
  auto window = make_window();
  QSignalSpy finished(window.get(), &MainWindow::finished);
  window->show();
  // A width set before maximising, to check that it survives the close.
  window->device_view()->horizontalHeader()->resizeSection(kColVer, 99);
  window->showMaximized();
  run_events_for(50ms);
  window->close();
  // close runs the shutdown at once, so finished has been emitted without any event loop turn.
  ASSERT_EQ(finished.count(), 1);

  const std::string ini = dir_.ini_path();
  std::vector<std::string> sections;
  for (const IniSection& s : ini_parse(testing::read_file(ini))) {
    // Sections with no name are left out of the comparison.
    if (!s.name.empty()) sections.push_back(s.name);
  }
  // The shutdown writes the sections in this order.
  EXPECT_EQ(sections, (std::vector<std::string>{"LogFile", "LogListView", "StatusListView", "FirmwareListView",
                                                "SetListView", "Window"}));
  EXPECT_EQ(ini_get_int(ini, "StatusListView", "Ver", -1), 99);
  EXPECT_EQ(ini_get_int(ini, "StatusListView", "rom", -1), 0);
  // Event keeps 460, as nothing here resized it.
  EXPECT_EQ(ini_get_int(ini, "LogListView", "Event", -1), 460);
  EXPECT_EQ(ini_get_int(ini, "Window", "Xpos", -1), 100);
  EXPECT_EQ(ini_get_int(ini, "Window", "Ypos", -1), 100);
  // The normal rectangle, 100, 100, 480 x 360, is saved rather than the maximised one.
  EXPECT_EQ(ini_get_int(ini, "Window", "Width", -1), 480);
  EXPECT_EQ(ini_get_int(ini, "Window", "Height", -1), 360);
}

TEST_F(MainWindowTest, TheHeaderMenuHidesAndShowsColumnsAndTheWidthsSurviveARestart) {
  {
    auto window = make_window();
    window->show();
    // Every list has the menu, with every column but "*", then "Reset columns".
    const ListView* lists[] = {window->log_view(), window->device_view(), window->firmware_view(),
                               window->settings_view()};
    for (const ListView* list : lists) {
      // With no parent, the menu is owned here and deleted by the unique_ptr.
      std::unique_ptr<QMenu> menu(const_cast<ListView*>(list)->make_column_menu(nullptr));
      // One entry per column except "*", plus a separator and "Reset columns": columnCount - 1 +
      // 2.
      EXPECT_EQ(menu->actions().size(), list->model()->columnCount() - 1 + 2);
      EXPECT_NE(menu->actions().first()->text(), "*");
      EXPECT_EQ(menu->actions().last()->text(), "Reset columns");
    }
    std::unique_ptr<QMenu> menu(window->settings_view()->make_column_menu(nullptr));
    // The Setting list has three columns, so its menu is Item, Data, a separator and Reset
    // columns.
    EXPECT_EQ(action_texts(menu.get()), (QStringList{"Item", "Data", "", "Reset columns"}));

    ListView* devices = window->device_view();
    QHeaderView* header = devices->horizontalHeader();
    menu.reset(devices->make_column_menu(nullptr));
    // 27 device columns give 26 entries plus 2.
    ASSERT_EQ(menu->actions().size(), 28);
    // Entries are offset by one, because column 0, "*", has none.
    QAction* mask = menu->actions().at(kColMask - 1);
    QAction* tseq = menu->actions().at(kColTseq - 1);
    EXPECT_EQ(mask->text(), "mask");
    EXPECT_TRUE(mask->isChecked());
    EXPECT_FALSE(tseq->isChecked());  // a debug-only column, hidden outside debug mode
    header->resizeSection(kColGate, 150);
    mask->trigger();  // untick: hidden
    tseq->trigger();  // tick: shown at its default width
    EXPECT_EQ(header->sectionSize(kColMask), 0);
    // A hidden column has width 0; a column shown from the menu gets its default width, 36 for
    // tseq.
    EXPECT_EQ(header->sectionSize(kColTseq), 36);
    menu.reset(devices->make_column_menu(nullptr));
    EXPECT_FALSE(menu->actions().at(kColMask - 1)->isChecked());
    QAction* gate = menu->actions().at(kColGate - 1);
    gate->trigger();
    gate->trigger();  // hidden and shown again: the default width, not the dragged one
    // 88 is gate's default width.
    EXPECT_EQ(header->sectionSize(kColGate), 88);

    // A right-click on the header opens the menu.
    const QPoint at(header->sectionViewportPosition(kColVer) + 5, header->height() / 2);
    QContextMenuEvent menu_event(QContextMenuEvent::Mouse, at, header->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(header->viewport(), &menu_event);
    // The menu opens as a popup, possibly after the event returns, so the test waits for it.
    EXPECT_TRUE(run_events_until([] { return QApplication::activePopupWidget() != nullptr; }, 2s));
    if (QWidget* popup = QApplication::activePopupWidget()) {
      EXPECT_EQ(qobject_cast<QMenu*>(popup)->actions().size(), 28);
      popup->close();
    }
    // Closing inside the block saves the widths, which are then read back from the INI file below.
    window->close();
  }
  EXPECT_EQ(ini_get_int(dir_.ini_path(), "StatusListView", "mask", -1), 0);
  EXPECT_EQ(ini_get_int(dir_.ini_path(), "StatusListView", "tseq", -1), 36);
  // rseq was never touched: a debug-only column hidden outside debug mode is saved as 0.
  EXPECT_EQ(ini_get_int(dir_.ini_path(), "StatusListView", "rseq", -1), 0);

  auto again = make_window();
  QHeaderView* header = again->device_view()->horizontalHeader();
  EXPECT_EQ(header->sectionSize(kColMask), 0);
  EXPECT_EQ(header->sectionSize(kColTseq), 36);  // kept outside debug mode
  EXPECT_EQ(header->sectionSize(kColRseq), 0);
  // The default gate width also survives the restart.
  EXPECT_EQ(header->sectionSize(kColGate), 88);
}

TEST_F(MainWindowTest, CtrlCCopiesTheSelectedRowsWithTheHeader) {
  auto window = make_window();
  window->show();
  for (const char* fields : {"mac=0000000000AA;host=a;", "mac=0000000000BB;host=b;", "mac=0000000000CC;host=c;"}) {
    announce(*window, fields);
  }
  // Only the third phone is checked, so the check column should read 1 for it and 0 for the first
  // phone.
  window->runtime().devices().list().set_check(2, true);
  window->device_model()->sync();
  ListView* view = window->device_view();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  view->setFocus();
  // Row 2 is selected before row 0, yet the copy lists the rows in the list's order.
  view->selectionModel()->select(window->device_model()->index(2, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view->selectionModel()->select(window->device_model()->index(0, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Emptied first, so leftover text cannot pass for the copy.
  QApplication::clipboard()->clear();
  QTest::keySequence(view, QKeySequence::Copy);
  // A header line plus one line per selected row; empty lines are skipped.
  const QStringList lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3) << QApplication::clipboard()->text().toStdString();
  const QStringList header = lines[0].split('\t');
  // The 27 list columns, hidden ones included, followed by outcome and reason.
  ASSERT_EQ(header.size(), 29);
  EXPECT_EQ(header[kColNotify], "notify");
  EXPECT_EQ(header[27], "outcome");
  EXPECT_EQ(header[28], "reason");
  EXPECT_EQ(header[kColSudf], "sudf");  // hidden columns too
  EXPECT_EQ(lines[1].split('\t')[kColCheck], "0");
  EXPECT_EQ(lines[1].split('\t')[kColMac], "0000000000AA");
  EXPECT_EQ(lines[2].split('\t')[kColMac], "0000000000CC");
  EXPECT_EQ(lines[2].split('\t')[kColCheck], "1");
}

TEST_F(MainWindowTest, ExportWritesTheListAsCsvAndKeepsTheFolder) {
  auto window = make_window();
  // The host holds a comma and quotes, so its CSV field needs quoting.
  announce(*window, "mac=0000000000AA;host=desk, \"one\";version=1.2;");
  const std::string folder = dir_.dir().dir() + "records";
  std::filesystem::create_directories(folder);
  QString suggested;
  choose_export_ = [&](const QString& s) {
    suggested = s;
    return QString::fromStdString(folder + "/site.csv");
  };
  // export_device_list reports whether a file was written.
  ASSERT_TRUE(window->export_device_list());
  // The first export suggests a .csv name under the home folder.
  EXPECT_TRUE(suggested.startsWith(QDir::homePath())) << suggested.toStdString();
  EXPECT_TRUE(suggested.endsWith(".csv"));
  const std::string csv = testing::read_file(folder + "/site.csv");
  // Rows end with CR LF.
  ASSERT_NE(csv.find("\r\n"), std::string::npos);
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
            "*,Model,Ver,host,Type,IP addr,WebPort,mask,gate,mac,gzfver,gzfile,gzflen,notify,on time,uname,server,"
            "reg,tc,pcb,rom,logo,pn,tseq,rseq,tudf,sudf,outcome,reason");
  // The unchecked row reads "0", an empty Model, Ver 1.2, and then the host wrapped in quotes with
  // its inner quotes doubled.
  EXPECT_NE(csv.find("\r\n0,,1.2,\"desk, \"\"one\"\"\",,"), std::string::npos) << csv;
  // The chosen file's folder is remembered in the INI file.
  EXPECT_EQ(ini_get_string(dir_.ini_path(), "Export", "Folder", "", 300), folder);

  // The next export starts in that folder; a cancelled one writes nothing.
  choose_export_ = [&](const QString& s) {
    suggested = s;
    return QString();
  };
  EXPECT_FALSE(window->export_device_list());
  // The next suggestion is a name starting with devices_ inside the remembered folder.
  EXPECT_TRUE(suggested.startsWith(QString::fromStdString(folder + "/devices_"))) << suggested.toStdString();
  // A cancel shows no message box.
  EXPECT_EQ(modal_runs_, 0);

  // A file that cannot be written is said in a message box; the old one stays whole.
  testing::write_file(folder + "/site.csv", "the old record");
  // Read and execute only, so a non-root process cannot create or replace files in the folder.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  choose_export_ = [&](const QString&) { return QString::fromStdString(folder + "/site.csv"); };
  const bool written = window->export_device_list();
  // Permissions are restored before any assertion, so the temporary folder can still be removed.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  if (::geteuid() != 0) {  // root writes into any folder
    EXPECT_FALSE(written);
    EXPECT_EQ(modal_runs_, 1);
    EXPECT_EQ(modal_caption_, "Export device list");
    EXPECT_EQ(testing::read_file(folder + "/site.csv"), "the old record");
  }
  // A missing folder fails the same way, with the same box caption.
  choose_export_ = [&](const QString&) { return QString::fromStdString(folder + "/no-such-folder/site.csv"); };
  EXPECT_FALSE(window->export_device_list());
  EXPECT_EQ(modal_caption_, "Export device list");
}

TEST(SharedFont, IsArialOrAMetricCompatibleFaceWithA14PixelCell) {
  const QFont font = shared_font();
  const QString family = QFontInfo(font).family();
  // Any of these families passes; the font database of the machine running the test decides which
  // one is found.
  EXPECT_TRUE(family == "Arial" || family == "Liberation Sans" || family == "Arimo") << family.toStdString();
  // A cell height of 12 to 14 pixels.
  EXPECT_LE(QFontMetrics(font).height(), 14);
  EXPECT_GT(QFontMetrics(font).height(), 11);
}

TEST(WindowLayout, PlacesTheChildrenLikeTheOriginalWindow) {
  const ClientLayout layout = layout_client_area(640, 400, 30, 20, 1);
  // The status bar takes the full width and is 20 high at the bottom: 400 - 20 = 380.
  EXPECT_EQ(layout.status_bar, QRect(0, 380, 640, 20));
  // A quarter of 400 is 100, placed at 380 - 100 = 280, 3 in from the left and 640 - 7 = 633 wide.
  EXPECT_EQ(layout.log_list, QRect(3, 280, 633, 100));
  // The tabs start 3 below the 30-pixel toolbar, at 33; their height works out to 245, so they end
  // above the log list at 280.
  EXPECT_EQ(layout.tabs, QRect(3, 33, 633, 400 - 30 - 20 - 98 - 7));
  // Too small for anything: nothing gets a negative size.
  const ClientLayout tiny = layout_client_area(4, 10, 30, 20, 1);
  EXPECT_GE(tiny.tabs.height(), 0);
  EXPECT_GE(tiny.log_list.width(), 0);
}

}  // namespace
}  // namespace durori

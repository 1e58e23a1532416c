// The window's keys (F5, Ctrl+E, Ctrl+Q with the exit question, F1 with and
// without the desktop's handler, Tab and F6 between the parts), the
// tooltips and accessible names (toolbar, headers, cut cells as plain text),
// the sort arrow, the device list's column order across runs and "Reset
// columns", the firmware delete into a trash folder, and the size-only
// placement under Wayland. Screenshots: the header menu and a cell's tooltip.
#include "base/ini.h"
#include "engine/column_order.h"
#include "engine/view_tips.h"
#include "firmware/firmware_list.h"
#include "gui/find_bar.h"
#include "gui/list_view.h"
#include "gui/tool_bar.h"
#include "log/event_log.h"
#include "main_window_fixture.h"
#include "protocol/device_columns.h"
#include "protocol/device_scan.h"
#include "protocol/udp_endpoint.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolBar>
#include <QToolTip>

#include <gtest/gtest.h>

#include <filesystem>

namespace durori {
namespace {

using namespace std::chrono_literals;
using testing::run_events_for;
using testing::run_events_until;

// Rich tooltips are compared by what the user reads: QTextDocument parses the markup, so tags
// vanish and entities such as &lt; turn back into the characters they stand for.
QString plain(const QString& html) {
  QTextDocument document;
  document.setHtml(html);
  return document.toPlainText();
}

class WindowKeysTest : public testing::MainWindowFixture {
 protected:
  // Each test starts from a window of 900 by 500 that is active, so that the QTest key clicks
  // below reach its shortcuts; EXPECT rather than ASSERT is used because this helper returns a
  // value.
  std::unique_ptr<MainWindow> shown_window() {
    auto window = make_window();
    window->resize(900, 500);
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return window;
  }
};

TEST_F(WindowKeysTest, F5ScansCtrlEExportsAndTheKeyAStillScans) {
  auto window = shown_window();
  UdpEndpoint& endpoint = window->runtime().endpoint();
  endpoint.ready.store(true);  // as if the receive worker had opened its socket
  for (const auto& key : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::Key_A)}) {
    SCOPED_TRACE(key.toString().toStdString());
    // Set to the end step before each key, so a reading of 0 afterwards can only come from that
    // key starting a new scan.
    endpoint.scan_step.store(kScanStepEnd);
    QTest::keySequence(window.get(), key);
    EXPECT_EQ(endpoint.scan_step.load(), 0);
  }
  // Put back after both keys, so the rest of the test sees the endpoint as not ready again.
  endpoint.ready.store(false);

  int asked = 0;
  // The export chooser is only counted here; Ctrl+E passes the test if it asks exactly once.
  choose_export_ = [&](const QString&) {
    ++asked;
    return QString();
  };
  QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(asked, 1);
}

TEST_F(WindowKeysTest, CtrlQAsksWhilePhonesDownloadAndExitsLikeFileExit) {
  auto window = shown_window();
  QSignalSpy finished(window.get(), &MainWindow::finished);
  // One phone has been served one block of 1024 bytes out of 1 MiB, which is enough for the exit
  // question to appear.
  window->runtime().downloads().chunk_served(ChunkServed{"0A1B2C000001", "T21.gzf", 1024, 1024, 1 << 20},
                                              UpdateClock::now());
  QString answer = "Cancel";
  QString question;
  // `answer` is captured by reference, so changing it before the second Ctrl+Q changes which
  // button this handler clicks; ASSERT_NE inside the lambda leaves only the lambda.
  on_modal_ = [&](QDialog& dialog) {
    auto* box = qobject_cast<QMessageBox*>(&dialog);
    ASSERT_NE(box, nullptr);
    question = box->text();
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == answer) button->click();
    }
  };
  QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(modal_runs_, 1);
  EXPECT_FALSE(question.isEmpty());
  EXPECT_EQ(finished.count(), 0);
  EXPECT_TRUE(window->isVisible());

  answer = "Close anyway";
  // With "Close anyway" the same key ends the window: a second question is asked and `finished`
  // fires once.
  QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(modal_runs_, 2);
  EXPECT_EQ(finished.count(), 1);
}

TEST_F(WindowKeysTest, F1OpensTheManualOrSaysManDurori) {
  auto window = shown_window();
  manual_handler_ = true;
  // With a handler for "man:" addresses the manual address is opened and no dialog appears.
  QTest::keyClick(window.get(), Qt::Key_F1);
  EXPECT_EQ(opened_urls_, std::vector<QString>{"man:durori"});
  EXPECT_EQ(modal_runs_, 0);

  manual_handler_ = false;  // no handler for "man:" addresses
  QString text;
  on_modal_ = [&](QDialog& dialog) { text = qobject_cast<QMessageBox*>(&dialog)->text(); };
  QTest::keyClick(window.get(), Qt::Key_F1);
  // The open is still attempted without a handler, so two addresses are recorded, and then a
  // "Help" box shows the command to type instead.
  EXPECT_EQ(opened_urls_.size(), 2u);
  EXPECT_EQ(modal_runs_, 1);
  EXPECT_EQ(modal_caption_, "Help");
  EXPECT_TRUE(text.contains("man durori")) << text.toStdString();
}

TEST_F(WindowKeysTest, TabAndF6MoveTheFocusBetweenTheToolbarTheListsTheFindBarAndTheLog) {
  auto window = shown_window();
  QWidget* durori_button = window->tool_bar()->widgetForAction(find_tool_bar_action(window->tool_bar(), "Durori"));
  QWidget* reboot_button = window->tool_bar()->widgetForAction(find_tool_bar_action(window->tool_bar(), "Reboot*"));
  const auto focus = [] { return QApplication::focusWidget(); };

  // F6: toolbar, list, log, and round again.
  const std::vector<QWidget*> parts = {durori_button, window->device_view(), window->log_view(), durori_button};
  // F6 visits the parts in this order and wraps from the log back to the first toolbar button;
  // Shift+F6 from there goes back to the log.
  for (QWidget* expected : parts) {
    QTest::keyClick(focus(), Qt::Key_F6);
    EXPECT_EQ(focus(), expected) << (focus() ? focus()->metaObject()->className() : "none");
  }
  QTest::keyClick(focus(), Qt::Key_F6, Qt::ShiftModifier);
  EXPECT_EQ(focus(), window->log_view());

  // Tab: every toolbar button, the tabs, the list, the log.
  durori_button->setFocus();
  // Three Tabs from the "Durori" button reach "Reboot*", so each toolbar button between them is
  // one Tab stop; after the last button come the tab bar, the device list and the log, and Backtab
  // steps back to the list.
  for (int i = 0; i < 3; ++i) QTest::keyClick(focus(), Qt::Key_Tab);
  EXPECT_EQ(focus(), reboot_button);
  QTest::keyClick(focus(), Qt::Key_Tab);
  EXPECT_EQ(focus(), window->tabs()->tabBar());
  QTest::keyClick(focus(), Qt::Key_Tab);
  EXPECT_EQ(focus(), window->device_view());
  QTest::keyClick(focus(), Qt::Key_Tab);
  EXPECT_EQ(focus(), window->log_view());
  QTest::keyClick(focus(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focus(), window->device_view());

  // The current tab's list; the find bar when it is open.
  window->tabs()->setCurrentIndex(1);
  durori_button->setFocus();
  QTest::keyClick(focus(), Qt::Key_F6);
  EXPECT_EQ(focus(), window->firmware_view());
  // With the find bar open it becomes an F6 stop: its query field first, Tab inside the bar to the
  // tick button, then F6 on to the log.
  window->open_find_bar();
  window->device_view()->setFocus();
  QTest::keyClick(focus(), Qt::Key_F6);
  EXPECT_EQ(focus(), static_cast<QWidget*>(window->find_bar()->query_field()));
  QTest::keyClick(focus(), Qt::Key_Tab);
  EXPECT_EQ(focus(), static_cast<QWidget*>(window->find_bar()->tick_only_shown_button()));
  QTest::keyClick(focus(), Qt::Key_F6);
  EXPECT_EQ(focus(), window->log_view());
}

TEST_F(WindowKeysTest, ButtonsAndHeadersExplainThemselvesInPlainText) {
  auto window = shown_window();
  QAction* scan = find_tool_bar_action(window->tool_bar(), "Durori");
  // The spaces around the icon text are part of the expected value.
  EXPECT_EQ(scan->iconText(), " Durori ");  // the text stays
  EXPECT_EQ(plain(scan->toolTip()), "Scan the network for phones (A, F5)");
  // The toolbar button's accessible name is the tooltip's plain text.
  EXPECT_EQ(window->tool_bar()->widgetForAction(scan)->accessibleName(), "Scan the network for phones (A, F5)");
  ListTableModel& devices = *window->device_model();
  EXPECT_EQ(devices.headerData(kColTc, Qt::Horizontal).toString(), "tc");
  EXPECT_EQ(plain(devices.headerData(kColTc, Qt::Horizontal, Qt::ToolTipRole).toString()).toStdString(),
            column_tip(kDeviceListSection, kColTc));
  // The accessible text is compared without plain(), so the model returns it as plain text
  // already.
  EXPECT_EQ(devices.headerData(kColPcb, Qt::Horizontal, Qt::AccessibleTextRole).toString().toStdString(),
            column_tip(kDeviceListSection, kColPcb));
  // Every column of the log, firmware and settings lists must have a tooltip.
  for (ListView* list : {window->log_view(), window->firmware_view(), window->settings_view()}) {
    for (int c = 0; c < list->model()->columnCount(); ++c) {
      EXPECT_FALSE(list->model()->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString().isEmpty()) << c;
    }
  }
}

TEST_F(WindowKeysTest, ACellCutByItsColumnShowsItsWholeTextAsPlainText) {
  auto window = shown_window();
  announce(*window, "ip=10.0.0.5;mac=0A1B2C000001;host=desk;model=T46;");
  // Markup-like text and the control character 0x01 are written straight into the engine's list;
  // sync() carries the change to the view's model.
  window->runtime().devices().list().set_cell(0, kColHost, "<b>x</b>\x01y-desk-on-floor-three");
  window->device_model()->sync();
  ListView* view = window->device_view();
  const QModelIndex host = window->device_model()->index(0, kColHost);
  const QModelIndex model = window->device_model()->index(0, kColModel);
  // Any previous tooltip is hidden and awaited first, so that the text returned belongs to this
  // hover; a QHelpEvent at the cell's centre is what the viewport would get from the mouse resting
  // there.
  const auto hover = [&](const QModelIndex& index) {
    QToolTip::hideText();  // gone after a short fade
    run_events_until([] { return !QToolTip::isVisible(); }, 2s);
    const QPoint at = view->visualRect(index).center();
    QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  const QString tip = hover(host);
  // After plain() the tags are still there as characters, so the tooltip escaped them, and the
  // 0x01 shows as a blank.
  EXPECT_EQ(plain(tip), "<b>x</b> y-desk-on-floor-three");  // literal, the control character as a blank
  EXPECT_FALSE(tip.contains("<b>"));
  EXPECT_TRUE(hover(model).isEmpty());  // "T46" fits its column

  // Screenshot: the window with the tooltip over the cell.
  hover(host);
  run_events_for(50ms);
  QPixmap shot = window->grab();
  // The tooltip is a top-level window of its own, so it is grabbed separately and painted onto the
  // window's picture at its position mapped into window coordinates.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->inherits("QTipLabel") && top->isVisible()) {
      QPainter painter(&shot);
      painter.drawPixmap(window->mapFromGlobal(top->pos()), top->grab());
    }
  }
  EXPECT_TRUE(shot.save(QString::fromStdString(testing::screenshot_folder() + "/cell_tooltip.png")));
  QToolTip::hideText();
}

TEST_F(WindowKeysTest, TheSortArrowMarksTheColumnUntilARowIsAppended) {
  auto window = shown_window();
  // Rows are announced as "b" then "a", so an ascending sort has to swap them.
  for (const char* fields : {"mac=000000000001;host=b;", "mac=000000000002;host=a;"}) announce(*window, fields);
  QHeaderView* header = window->device_view()->horizontalHeader();
  const auto click = [&](int section) {
    // The click falls in the middle of the section, so it sorts rather than resizing or dragging.
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  };
  EXPECT_FALSE(header->isSortIndicatorShown());
  click(kColHost);
  EXPECT_TRUE(header->isSortIndicatorShown());
  EXPECT_EQ(header->sortIndicatorSection(), kColHost);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(window->device_model()->cell(0, kColHost), "a");  // sorted by the engine
  click(kColHost);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(window->device_model()->cell(0, kColHost), "b");
  // Appending a third row hides the arrow because the rows are no longer known to be in order.
  announce(*window, "mac=000000000003;host=c;");  // appended: the order no longer holds
  EXPECT_FALSE(header->isSortIndicatorShown());
  // The click on the host column brings the arrow back, and the click on the tick column hides it
  // again.
  click(kColHost);
  click(kColCheck);  // "*" ticks, it does not sort
  EXPECT_FALSE(header->isSortIndicatorShown());
}

TEST_F(WindowKeysTest, TheDeviceListsColumnOrderIsKeptOnlyOnceMovedAndResetForgetsIt) {
  const std::string ini = dir_.ini_path();
  {
    // Closing an unmoved window writes no column order.
    auto window = shown_window();  // nothing moved
    window->close();
  }
  EXPECT_FALSE(ini_has_value(ini, "StatusListView", kColumnOrderKey));
  {
    auto window = shown_window();
    QHeaderView* header = window->device_view()->horizontalHeader();
    EXPECT_TRUE(header->sectionsMovable());
    // Only the firmware list's columns cannot be dragged; the device and log lists' can.
    EXPECT_FALSE(window->firmware_view()->horizontalHeader()->sectionsMovable());
    EXPECT_TRUE(window->log_view()->horizontalHeader()->sectionsMovable());
    // Moving the MAC column to visual position 2 gives the order stored below: 0,1,9,2,… shows
    // that kColMac is 9 and that the column that was at position 2 now sits at 3.
    header->moveSection(header->visualIndex(kColMac), 2);  // what a drag does
    header->resizeSection(kColVer, 99);
    window->close();
  }
  EXPECT_EQ(ini_get_string(ini, "StatusListView", kColumnOrderKey, "", 200),
            "0,1,9,2,3,4,5,6,7,8,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26");
  {
    auto window = shown_window();  // restored; kept at exit though not moved again
    QHeaderView* header = window->device_view()->horizontalHeader();
    EXPECT_EQ(header->visualIndex(kColMac), 2);
    // That column at visual position 3 is kColVer, shifted one place by the move.
    EXPECT_EQ(header->logicalIndex(3), kColVer);
    EXPECT_EQ(header->sectionSize(kColVer), 99);  // widths by column, as always
    window->close();
  }
  EXPECT_TRUE(ini_has_value(ini, "StatusListView", kColumnOrderKey));
  {
    auto window = shown_window();
    ListView* view = window->device_view();
    QHeaderView* header = view->horizontalHeader();
    // The debug-only column is shown before the reset so that the reset can be seen hiding it
    // again.
    view->show_column(kColTseq, true);  // a debug-only column shown
    // The header menu, with "Reset columns" last: build/screenshots/header_menu.png.
    const QPoint at(header->sectionViewportPosition(kColModel) + 5, header->height() / 2);
    QContextMenuEvent menu_event(QContextMenuEvent::Mouse, at, header->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(header->viewport(), &menu_event);
    ASSERT_TRUE(run_events_until([] { return QApplication::activePopupWidget() != nullptr; }, 2s));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    run_events_for(50ms);
    // The window and the menu, which reaches below it, on one picture.
    const QPixmap frame = window->grab();
    const QRect menu_rect(window->mapFromGlobal(menu->pos()), menu->size());
    // The picture is widened to cover the menu's bottom-right corner (QRect's right() and bottom()
    // are inclusive, hence the +1) and filled white where the window's grab does not reach.
    QPixmap shot(frame.size().expandedTo(QSize(menu_rect.right() + 1, menu_rect.bottom() + 1)));
    shot.fill(Qt::white);
    {
      QPainter painter(&shot);
      painter.drawPixmap(0, 0, frame);
      painter.drawPixmap(menu_rect.topLeft(), menu->grab());
    }
    EXPECT_TRUE(shot.save(QString::fromStdString(testing::screenshot_folder() + "/header_menu.png")));
    ASSERT_EQ(menu->actions().last()->text(), "Reset columns");
    menu->actions().last()->trigger();
    menu->close();
    // The reset removes the key at once, not only when the window closes.
    EXPECT_FALSE(ini_has_value(ini, "StatusListView", kColumnOrderKey));  // forgotten at once
    for (int c = 0; c < header->count(); ++c) EXPECT_EQ(header->visualIndex(c), c);
    // 66 is the default width of the Ver column, replacing the 99 set earlier; it is also what the
    // next close writes.
    EXPECT_EQ(header->sectionSize(kColVer), 66);
    EXPECT_EQ(header->sectionSize(kColTseq), 0);  // hidden again outside debug mode
    window->close();
  }
  EXPECT_FALSE(ini_has_value(ini, "StatusListView", kColumnOrderKey));
  EXPECT_EQ(ini_get_int(ini, "StatusListView", "Ver", -1), 66);
  // A damaged order is ignored.
  ini_write_string(ini, "StatusListView", kColumnOrderKey, "0,1,1,2");
  auto window = shown_window();
  EXPECT_EQ(window->device_view()->horizontalHeader()->visualIndex(kColMac), kColMac);
}

// "Delele This" moves the file into the desktop's trash (a trash folder of
// the test's own: XDG_DATA_HOME and HOME point into the test's folder) and
// the list is filled again.
TEST_F(WindowKeysTest, DeleteMovesTheFirmwareFileIntoTheTrash) {
  const QByteArray old_home = qgetenv("HOME");
  const QByteArray old_data = qgetenv("XDG_DATA_HOME");
  // Whether XDG_DATA_HOME was set is kept apart from its value, so an unset variable is unset
  // again afterwards rather than set to an empty value.
  const bool had_data = qEnvironmentVariableIsSet("XDG_DATA_HOME");
  const std::string home = dir_.dir().dir() + "home";
  std::filesystem::create_directories(home + "/.local/share");
  qputenv("HOME", QByteArray::fromStdString(home));
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home + "/.local/share"));

  std::filesystem::create_directories(dir_.firmware_dir());
  for (const char* name : {"a.gzf", "b.gzf"}) {
    testing::write_file(dir_.firmware_dir() + name, testing::firmware_image({{"version", "1.0"}}, 10));
  }
  // Every other option comes from the fixture; only the trash mover is cleared, so the window uses
  // the desktop's trash.
  MainWindowOptions with_trash = options();
  with_trash.move_to_trash = {};  // the desktop's trash
  auto window = std::make_unique<MainWindow>(std::move(with_trash));
  window->show();
  window->tabs()->setCurrentIndex(1);
  FirmwareList& firmware = window->runtime().firmware();
  gzf_rescan(firmware, window->runtime().devices());
  window->firmware_model()->sync();
  ASSERT_EQ(window->firmware_model()->rowCount(), 2);
  const std::string clicked = window->firmware_model()->cell(0, kFwColFile);
  // The right-click record picks which row "Delete This" acts on: row 0, in the file column.
  firmware.record_right_click(0, kFwColFile);
  window->run_command(kCmdDeleteThis);

  // The environment is restored before the checks, so a failing ASSERT below cannot leave HOME
  // pointing into the test's folder.
  qputenv("HOME", old_home);
  if (had_data) {
    qputenv("XDG_DATA_HOME", old_data);
  } else {
    qunsetenv("XDG_DATA_HOME");
  }
  // The freedesktop trash layout: the file itself under files/, and under info/ a .trashinfo file
  // whose Path= line holds where it came from.
  const std::string trash = home + "/.local/share/Trash/";
  EXPECT_FALSE(testing::file_exists(dir_.firmware_dir() + clicked));
  EXPECT_EQ(testing::read_file(trash + "files/" + clicked), testing::firmware_image({{"version", "1.0"}}, 10));
  const std::string info = testing::read_file(trash + "info/" + clicked + ".trashinfo");
  EXPECT_NE(info.find("Path=" + dir_.firmware_dir() + clicked), std::string::npos) << info;
  ASSERT_EQ(window->firmware_model()->rowCount(), 1);
  EXPECT_NE(window->firmware_model()->cell(0, kFwColFile), clicked);
}

TEST_F(WindowKeysTest, UnderWaylandOnlyTheSizeIsSaved) {
  const struct {
    const char* platform;
    int x, y;
  } cases[] = {{"wayland", 33, 44}, {"wayland-egl", 33, 44}, {"xcb", 150, 160}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    const std::string ini = dir_.ini_path();
    // The ini file is rewritten for each case, so one case's saved position cannot leak into the
    // next.
    testing::write_file(ini, "[Window]\nXpos=33\nYpos=44\nWidth=500\nHeight=400\n");
    MainWindowOptions wayland = options();
    wayland.platform_name = [&c] { return QString::fromLatin1(c.platform); };
    auto window = std::make_unique<MainWindow>(std::move(wayland));
    window->show();
    window->setGeometry(150, 160, 700, 520);
    // The events are run so the new geometry takes effect before the close saves it.
    run_events_for(20ms);
    window->close();
    EXPECT_EQ(ini_get_int(ini, "Window", "Xpos", -1), c.x);
    EXPECT_EQ(ini_get_int(ini, "Window", "Ypos", -1), c.y);
    EXPECT_EQ(ini_get_int(ini, "Window", "Width", -1), 700);
    EXPECT_EQ(ini_get_int(ini, "Window", "Height", -1), 520);
  }
}

}  // namespace
}  // namespace durori

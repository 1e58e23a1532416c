// The find bar under the device list: a table of queries against a list of
// phones (rows shown, the summary), the filter following the rows as they
// change, whole-list actions (export, ticks, Ctrl+C of the rows shown) that
// the filter does not narrow, clicks and the device menu on rows seen
// through the filter, Esc, "Tick only shown", and a screenshot of the bar
// filtering 1,000 phones.
#include "engine/device_filter.h"
#include "gui/device_list_filter.h"
#include "gui/find_bar.h"
#include "gui/list_view.h"
#include "main_window_fixture.h"
#include "protocol/device_columns.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace durori {
namespace {

using namespace std::chrono_literals;
using testing::run_events_for;

class FindBarTest : public testing::MainWindowFixture {
 protected:
  // Four phones; the last one ticked, its version looking like an address.
  void add_phones(MainWindow& window) {
    announce(window, "ip=10.0.3.7;mac=0A1B2C000001;host=floor3-a;model=T46;version=1.2.3;pcb=ZQ9;");
    announce(window, "ip=10.0.3.12;mac=0A1B2C000002;host=floor3-b;model=T21;");
    announce(window, "ip=110.0.3.7;mac=0A1B2C000003;host=lobby;model=T46;");
    announce(window, "ip=10.0.4.1;mac=0A1B2C0000AA;host=Reception;model=T48;version=10.0.3.1;");
    window.runtime().devices().list().set_check(3, true);
    window.device_model()->sync();
  }

  static std::vector<std::string> shown_macs(MainWindow& window) {
    std::vector<std::string> macs;
    for (int row = 0; row < window.device_model()->rowCount(); ++row) {
      if (!window.device_view()->isRowHidden(row)) macs.push_back(window.device_model()->cell(row, kColMac));
    }
    return macs;
  }

  static void type_query(MainWindow& window, const QString& text) {
    window.find_bar()->query_field()->setText(text);
  }
};

TEST_F(FindBarTest, QueriesShowTheMatchingRowsAndTheSummaryCountsTheWholeList) {
  auto window = make_window();
  window->resize(900, 500);
  window->show();
  add_phones(*window);
  EXPECT_FALSE(window->find_bar()->isVisible());  // nothing shown while closed

  window->open_find_bar();
  ASSERT_TRUE(window->find_bar()->isVisible());
  const struct {
    const char* query;
    std::vector<std::string> shown;
  } cases[] = {
      {"", {"0A1B2C000001", "0A1B2C000002", "0A1B2C000003", "0A1B2C0000AA"}},
      {"floor3", {"0A1B2C000001", "0A1B2C000002"}},
      {"FLOOR3-A", {"0A1B2C000001"}},
      {"0a:1b:2c:00:00:aa", {"0A1B2C0000AA"}},  // separators ignored in "mac"
      {"10.0.3.", {"0A1B2C000001", "0A1B2C000002"}},  // an address prefix: not 110.0.3.7, not the version
      {"t46", {"0A1B2C000001", "0A1B2C000003"}},
      {"  lobby ", {"0A1B2C000003"}},
      {"zq9", {}},  // "pcb" is hidden outside debug mode
      {"nobody", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    type_query(*window, c.query);
    EXPECT_EQ(shown_macs(*window), c.shown);
    char summary[64];
    std::snprintf(summary, sizeof summary, "%zu of 4 shown, 1 ticked", c.shown.size());
    EXPECT_EQ(window->find_bar()->summary_label()->text().toStdString(), summary);
  }

  // A hidden column shown again counts again.
  type_query(*window, "zq9");
  window->device_view()->horizontalHeader()->resizeSection(kColPcb, 40);
  EXPECT_EQ(shown_macs(*window), std::vector<std::string>{"0A1B2C000001"});
}

TEST_F(FindBarTest, TheFilterFollowsTheRowsAndOnlyHides) {
  auto window = make_window();
  window->resize(900, 500);
  window->show();
  add_phones(*window);
  window->open_find_bar();
  type_query(*window, "floor3");
  ListView* view = window->device_view();
  ListTableModel& model = *window->device_model();

  // A phone that arrives or changes is matched again at the replay.
  announce(*window, "ip=10.0.3.20;mac=0A1B2C000005;host=floor3-c;");
  announce(*window, "ip=10.0.3.12;mac=0A1B2C000002;host=lobby-2;");
  EXPECT_EQ(shown_macs(*window), (std::vector<std::string>{"0A1B2C000001", "0A1B2C000005"}));
  EXPECT_EQ(window->find_bar()->summary_label()->text(), "2 of 5 shown, 1 ticked");

  // Ctrl+C copies the selected rows that are shown.
  view->selectAll();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  view->setFocus();
  QApplication::clipboard()->clear();
  QTest::keySequence(view, QKeySequence::Copy);
  const QStringList lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3) << QApplication::clipboard()->text().toStdString();
  EXPECT_EQ(lines[1].split('\t')[kColMac], "0A1B2C000001");
  EXPECT_EQ(lines[2].split('\t')[kColMac], "0A1B2C000005");

  // A click on a shown row's box ticks that phone, past the hidden rows.
  testing::click_check_box(view, model.index(4, kColCheck));
  EXPECT_TRUE(window->runtime().devices().list().is_checked(4));
  EXPECT_FALSE(window->runtime().devices().list().is_checked(2));

  // The device menu acts on the row clicked through the filter.
  const QPoint at = view->visualRect(model.index(4, kColHost)).center();
  QTest::mousePress(view->viewport(), Qt::RightButton, {}, at);
  QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, at);
  QContextMenuEvent menu_event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(view->viewport(), &menu_event);
  EXPECT_EQ(window->focused_device(), std::optional<std::string>("0A1B2C000005"));
  window->device_menu()->hide();
  // A focused row that the filter hides is no target.
  view->setCurrentIndex(model.index(2, kColHost));
  EXPECT_EQ(window->focused_device(), std::nullopt);

  // The export takes every phone, the hidden ones too.
  const std::string csv_path = dir_.dir().file("all.csv");
  choose_export_ = [&](const QString&) { return QString::fromStdString(csv_path); };
  ASSERT_TRUE(window->export_device_list());
  const std::string csv = testing::read_file(csv_path);
  for (const char* mac : {"0A1B2C000001", "0A1B2C000002", "0A1B2C000003", "0A1B2C0000AA", "0A1B2C000005"}) {
    EXPECT_NE(csv.find(mac), std::string::npos) << mac;
  }
  // The ticks a job takes are the table's: the hidden ticked phone stays ticked.
  EXPECT_TRUE(window->runtime().devices().list().is_checked(3));

  // Esc in the bar closes it and shows every row.
  window->find_bar()->query_field()->setFocus();
  QTest::keyClick(window->find_bar()->query_field(), Qt::Key_Escape);
  EXPECT_FALSE(window->find_bar()->isVisible());
  EXPECT_EQ(shown_macs(*window).size(), 5u);
  EXPECT_TRUE(window->find_bar()->query_field()->text().isEmpty());
  // Opened again: an empty query.
  window->open_find_bar();
  EXPECT_EQ(window->find_bar()->summary_label()->text(), "5 of 5 shown, 2 ticked");
}

TEST_F(FindBarTest, TickOnlyShownTicksTheShownRowsAndUnticksAllOthers) {
  auto window = make_window();
  window->show();
  add_phones(*window);
  window->open_find_bar();
  type_query(*window, "10.0.3.");
  window->find_bar()->tick_only_shown_button()->click();
  ListTable& table = window->runtime().devices().list();
  EXPECT_TRUE(table.is_checked(0));
  EXPECT_TRUE(table.is_checked(1));
  EXPECT_FALSE(table.is_checked(2));
  EXPECT_FALSE(table.is_checked(3));  // was ticked, hidden: unticked
  EXPECT_EQ(window->find_bar()->summary_label()->text(), "2 of 4 shown, 2 ticked");
}

TEST_F(FindBarTest, CtrlFAndTheFileMenuOpenTheBarUnderTheDeviceListOnTheStatusTab) {
  auto window = make_window();
  window->resize(800, 500);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  const QRect list_closed = window->device_view()->geometry();
  EXPECT_EQ(list_closed, window->status_page()->rect());  // the list fills its page, as before

  window->tabs()->setCurrentIndex(1);
  QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(window->tabs()->currentIndex(), 0);
  ASSERT_TRUE(window->find_bar()->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), window->find_bar()->query_field());
  const QRect bar = window->find_bar()->geometry();
  EXPECT_EQ(bar.top(), window->device_view()->geometry().bottom() + 1);  // under the list
  EXPECT_EQ(bar.bottom(), window->status_page()->rect().bottom());
  window->close_find_bar();
  run_events_for(20ms);
  EXPECT_EQ(window->device_view()->geometry(), list_closed);

  // In a window of the first start's size the bar fits too.
  window->resize(480, 360);
  window->open_find_bar();
  QTest::keyClicks(window->find_bar()->query_field(), "floor");
  run_events_for(50ms);
  EXPECT_LE(window->find_bar()->minimumSizeHint().width(), window->status_page()->width());
  EXPECT_TRUE(window->grab().save(QString::fromStdString(testing::screenshot_folder() + "/find_bar_small_window.png")));
  window->close_find_bar();

  QMenu* file = window->menuBar()->actions()[0]->menu();
  ASSERT_EQ(file->actions()[1]->text(), "Find...");
  file->actions()[1]->trigger();
  EXPECT_TRUE(window->find_bar()->isVisible());
}

// 1,000 phones, the bar showing one floor: build/screenshots/find_bar_1000_phones.png.
TEST_F(FindBarTest, ScreenshotOfTheBarFilteringAThousandPhones) {
  auto window = make_window();
  window->resize(1100, 640);
  window->show();
  DeviceTable& devices = window->runtime().devices();
  for (int i = 0; i < 1000; ++i) {
    char fields[256];
    std::snprintf(fields, sizeof fields,
                  "ip=10.0.%d.%d;mac=0A1B2C%06X;host=desk-%d-%03d;model=%s;version=1.%d.%d;uname=%d;",
                  i / 250 + 1, i % 250 + 1, i, i / 250 + 1, i % 250, i % 3 ? "T46" : "T21", i % 3, i % 10, 100 + i);
    devices.handle_announcement(fields);
    if (i % 7 == 0) devices.list().set_check(i, true);
  }
  window->device_model()->sync();
  ASSERT_EQ(window->device_model()->rowCount(), 1000);
  window->open_find_bar();
  QTest::keyClicks(window->find_bar()->query_field(), "10.0.3.");
  EXPECT_EQ(window->device_filter()->shown_count(), 250);
  EXPECT_EQ(window->find_bar()->summary_label()->text(), "250 of 1000 shown, 143 ticked");
  run_events_for(50ms);
  EXPECT_TRUE(window->grab().save(QString::fromStdString(testing::screenshot_folder() + "/find_bar_1000_phones.png")));
}

}  // namespace
}  // namespace durori

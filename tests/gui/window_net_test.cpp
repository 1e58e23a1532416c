// The main window with its timer running, on a private network, against a
// dozen simulated phones (durori-phonesim): rows appear, the totals reach
// the status bar, the older phones are ticked, an update runs with its
// progress bars up to 100 % and on to "updated to X", the key A starts a
// scan, and the tray's restore comes four ticks after it is asked for. Screenshots of what the
// user sees are saved under the build folder (screenshots/*.png).
#include "gui/main_window.h"
#include "fleet_plan.h"
#include "gui_test_support.h"
#include "headless_runtime.h"
#include "log/event_log.h"
#include "gui/list_table_model.h"
#include "gui/list_view.h"
#include "gui/part_status_bar.h"
#include "gui/progress_delegate.h"
#include "gui/tool_bar.h"

#include <QHeaderView>
#include <QProcess>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

namespace durori {
namespace {

using namespace std::chrono_literals;
using testing::run_events_for;
using testing::run_events_until;

constexpr size_t kFirmwareBytes = 3 * 1024 * 1024;
constexpr int kPhones = testing::kFleetPhones;

class WindowNet : public ::testing::Test {
 protected:
  void SetUp() override {
    DURORI_REQUIRE_PRIVATE_NETWORK();
    if (testing::phonesim_program().empty()) GTEST_SKIP() << "durori-phonesim is not built";
    std::filesystem::create_directories(dir_.firmware_dir());
    testing::write_fleet_firmware(dir_.firmware_dir(), kFirmwareBytes);
  }

  void TearDown() override {
    testing::stop_fleet(phones_);
    if (window_) window_->close();
  }

  MainWindow& open_window(bool tray_available = false) {
    MainWindowOptions options;
    options.paths = dir_.paths();
    options.tray_available = [tray_available] { return tray_available; };
    options.run_modal = [](QDialog&) {};
    window_ = std::make_unique<MainWindow>(std::move(options));
    window_->resize(1280, 640);
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    EXPECT_TRUE(run_events_until([&] { return window_->runtime().endpoint().scan_step.load() >= 6; }, 5s));
    return *window_;
  }

  void start_phones() {
    ASSERT_TRUE(testing::start_fleet(phones_, dir_.dir().dir(), dir_.firmware_dir(),
                                     dir_.dir().file("phones.report.json"), testing::kFleetPhones,
                                     {"--reboot-ms", "2000"}));
  }

  int rows() const { return window_->device_model()->rowCount(); }
  std::optional<int> percent(int row) const {
    const ListTableModel& m = *window_->device_model();
    return download_percent(cell_display_text(m.cell(row, kColNotify)), cell_display_text(m.cell(row, kColGzfLen)));
  }
  int rows_at(int wanted) const {
    int n = 0;
    for (int r = 0; r < rows(); ++r) n += percent(r) == wanted ? 1 : 0;
    return n;
  }
  // Rows whose download is complete: at 100 %, or on to the outcome.
  int rows_done() const {
    int n = 0;
    for (int r = 0; r < rows(); ++r) n += percent(r) == 100 || window_->outcome_mark(r) != OutcomeMark::None ? 1 : 0;
    return n;
  }
  int rows_updated() const {
    int n = 0;
    for (int r = 0; r < rows(); ++r) {
      const ListTableModel& m = *window_->device_model();
      n += window_->outcome_mark(r) == OutcomeMark::Success && m.cell(r, kColNotify) == "updated to " + m.cell(r, kColVer);
    }
    return n;
  }
  int rows_in_progress() const {
    int n = 0;
    for (int r = 0; r < rows(); ++r) {
      const auto p = percent(r);
      n += p && *p > 0 && *p < 100 ? 1 : 0;
    }
    return n;
  }
  int checked_rows() const {
    int n = 0;
    for (int r = 0; r < rows(); ++r) n += window_->device_model()->checked(r) ? 1 : 0;
    return n;
  }
  bool logged(const std::string& text) const {
    ListTable& list = event_log().list();
    for (int r = 0; r < list.row_count(); ++r) {
      if (list.cell_text(r, kLogColumnEvent) == text) return true;
    }
    return false;
  }
  void save_screenshot(const char* name) {
    const QString path = QString::fromStdString(testing::screenshot_folder() + "/" + name);
    EXPECT_TRUE(window_->grab().save(path, "PNG")) << path.toStdString();
  }

  testing::ProgramDirFixture dir_;
  std::unique_ptr<MainWindow> window_;
  QProcess phones_;
};

TEST_F(WindowNet, ADozenPhonesFillTheListAndAnUpdateRunsToTheEnd) {
  MainWindow& window = open_window();
  start_phones();
  if (HasFatalFailure()) return;

  // The key A starts a scan (the list has no focus, so the window gets it).
  QTest::keyClick(&window, Qt::Key_A);
  EXPECT_TRUE(logged("scan device...\n"));

  ASSERT_TRUE(run_events_until([&] { return rows() == kPhones; }, 10s)) << rows() << " rows";
  ASSERT_TRUE(run_events_until(
      [&] { return window.status_bar()->part_text(2) == QString("Total:%1").arg(kPhones); }, 3s))
      << window.status_bar()->part_text(2).toStdString();
  // The tally names the models in the order their first phone was met.
  QStringList tally = window.status_bar()->part_text(3).split(' ', Qt::SkipEmptyParts);
  tally.sort();
  EXPECT_EQ(tally.join(' ').toStdString(), "T21:4 T23:4 T46:4");
  EXPECT_TRUE(window.status_bar()->part_text(3).endsWith(' '));
  EXPECT_EQ(window.status_bar()->part_text(1).toStdString(), "10.231.0.1");
  ASSERT_TRUE(run_events_until([&] { return !window.status_bar()->part_text(0).isEmpty(); }, 3s));
  EXPECT_EQ(window.firmware_model()->rowCount(), testing::kFleetFirmwareFiles);
  // Half of the phones run an older version than their firmware file.
  ASSERT_TRUE(run_events_until([&] { return checked_rows() == testing::kFleetOlderPhones; }, 3s)) << checked_rows();

  // Sorted by address for the picture: a click on the "IP addr" title.
  QHeaderView* header = window.device_view()->horizontalHeader();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(kColIpAddr) + 10, header->height() / 2));
  EXPECT_EQ(window.device_model()->cell(0, kColIpAddr), "10.231.1.1");
  run_events_for(100ms);
  save_screenshot("status_tab.png");

  window.tabs()->setCurrentIndex(1);
  run_events_for(100ms);
  save_screenshot("firmware_tab.png");
  window.tabs()->setCurrentIndex(0);

  find_tool_bar_action(window.tool_bar(), "Update*")->trigger();
  bool caught_in_progress = false;
  ASSERT_TRUE(run_events_until(
      [&] {
        if (!caught_in_progress && rows_in_progress() >= 2) {
          run_events_for(10ms);
          save_screenshot("update_progress.png");
          caught_in_progress = true;
        }
        return rows_done() == testing::kFleetOlderPhones;
      },
      60s))
      << rows_done() << " rows at 100 % or beyond";
  EXPECT_TRUE(caught_in_progress) << "no moment with two downloads under way was seen";
  // Every phone acknowledged its order, so the next pass unticked it.
  EXPECT_TRUE(run_events_until([&] { return checked_rows() == 0; }, 5s)) << checked_rows();
  // Back from their reboot, the phones announce the new version to the
  // automatic scans: each row shows "updated to X" with its tick.
  EXPECT_TRUE(run_events_until([&] { return rows_updated() == testing::kFleetOlderPhones; }, 30s)) << rows_updated();
  run_events_for(200ms);
  save_screenshot("update_done.png");

  // The phones received exactly their files.
  testing::stop_fleet(phones_);
  const nlohmann::json report =
      nlohmann::json::parse(testing::read_file(dir_.dir().file("phones.report.json")), nullptr, false);
  ASSERT_FALSE(report.is_discarded());
  const nlohmann::json& totals = report["totals"];
  EXPECT_EQ(totals["updates_done"], testing::kFleetOlderPhones);
  EXPECT_EQ(totals["updates_identical"], testing::kFleetOlderPhones);
  EXPECT_EQ(totals["updates_failed"], 0);
}

TEST_F(WindowNet, TheTrayRestoreComesFourTicksAfterItIsAskedFor) {
  MainWindow& window = open_window(/*tray_available=*/true);
  window.showMinimized();
  ASSERT_TRUE(run_events_until([&] { return !window.isVisible(); }, 2s));
  EXPECT_TRUE(window.tray()->icon_shown());
  window.run_command(kCmdRestore);
  run_events_for(150ms);
  EXPECT_FALSE(window.isVisible());
  ASSERT_TRUE(run_events_until([&] { return window.isVisible(); }, 2s));
  EXPECT_FALSE(window.tray()->icon_shown());
  EXPECT_FALSE(window.isMinimized());
}

}  // namespace
}  // namespace durori

// The main window with its timer running, on a private network, against the
// demo's list of 24 simulated phones (three models, every other three on
// older firmware; 5 s reboot, short verification and stall times), four of
// the twelve older phones failing their update each in its own way: the job
// ends with every outcome in "notify", a tick beside each update and a cross
// beside each failure, and one summary line. The list exported as CSV reads
// back into its 24 rows cell for cell; Ctrl+C copies the selected rows with
// the header. A screenshot shows the finished job
// (screenshots/update_outcomes.png).
#include "gui/main_window.h"
#include "fleet_plan.h"
#include "gui_test_support.h"
#include "headless_runtime.h"
#include "log/event_log.h"
#include "gui/list_table_model.h"
#include "gui/list_view.h"
#include "gui/tool_bar.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace durori {
namespace {

using namespace std::chrono_literals;
using testing::run_events_for;
using testing::run_events_until;

constexpr int kPhones = 24;
constexpr int kOlder = 12;  // phones 0-2, 6-8, 12-14, 18-20
// One phone of each fault, all among the older ones.
const QStringList kFaults = {"--fault", "1=no-answer,7=stall:20,13=old-version,19=no-return"};
const std::map<std::string, std::string> kFailures = {{"desk-2", "no answer"},
                                                      {"desk-8", "stalled at "},
                                                      {"desk-14", "still 2.8.1 after reboot"},
                                                      {"desk-20", "not seen after update"}};

// RFC 4180 records of a CSV text (quoted fields, doubled quotes, CR LF).
std::vector<std::vector<std::string>> read_csv(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      record.push_back(std::move(field));
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      record.push_back(std::move(field));
      field.clear();
      records.push_back(std::move(record));
      record.clear();
      ++i;
    } else {
      field += c;
    }
  }
  EXPECT_TRUE(field.empty() && record.empty()) << "the text does not end with CR LF";
  return records;
}

class OutcomeNet : public ::testing::Test {
 protected:
  void SetUp() override {
    DURORI_REQUIRE_PRIVATE_NETWORK();
    if (testing::phonesim_program().empty()) GTEST_SKIP() << "durori-phonesim is not built";
    std::filesystem::create_directories(dir_.firmware_dir());
    testing::write_fleet_firmware(dir_.firmware_dir(), 200 * 1024);
    testing::write_file(dir_.ini_path(), "[Update]\r\nVerifySeconds=15\r\nStallSeconds=4\r\n");
  }
  void TearDown() override {
    testing::stop_fleet(phones_);
    if (window_) window_->close();
  }

  MainWindow& open_window() {
    MainWindowOptions options;
    options.paths = dir_.paths();
    options.tray_available = [] { return false; };
    options.run_modal = [](QDialog&) {};
    options.choose_export_file = [this](const QString&) { return QString::fromStdString(dir_.dir().file("site.csv")); };
    window_ = std::make_unique<MainWindow>(std::move(options));
    window_->resize(1280, 640);
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    EXPECT_TRUE(run_events_until([&] { return window_->runtime().endpoint().scan_step.load() >= 6; }, 5s));
    return *window_;
  }

  const ListTableModel& model() const { return *window_->device_model(); }
  int rows() const { return model().rowCount(); }
  int checked_rows() const {
    int n = 0;
    for (int r = 0; r < rows(); ++r) n += model().checked(r) ? 1 : 0;
    return n;
  }
  std::string host(int row) const { return model().cell(row, kColHost); }
  std::string notify(int row) const { return model().cell(row, kColNotify); }
  std::vector<std::string> summary_lines() const {
    std::vector<std::string> lines;
    ListTable& log = event_log().list();
    for (int r = 0; r < log.row_count(); ++r) {
      const std::string event = log.cell_text(r, kLogColumnEvent);
      if (event.rfind("update: ", 0) == 0) lines.push_back(event);
    }
    return lines;
  }
  // The row as the export and the clipboard give it.
  std::vector<std::string> row_texts(int row) const {
    std::vector<std::string> texts;
    for (int c = 0; c < model().columnCount(); ++c) {
      texts.push_back(c == kColCheck ? (model().checked(row) ? "1" : "0") : model().cell(row, c));
    }
    // The phone's last update outcome follows the list's columns.
    OutcomeFields fields;
    if (auto phone = window_->runtime().updates().outcomes().phone(model().cell(row, kColMac))) {
      fields = outcome_fields(*phone);
    }
    texts.push_back(fields.outcome);
    texts.push_back(fields.reason);
    return texts;
  }

  testing::ProgramDirFixture dir_;
  std::unique_ptr<MainWindow> window_;
  QProcess phones_;
};

TEST_F(OutcomeNet, TheDemoListEndsWithItsOutcomesMarkedAndExportsWhole) {
  MainWindow& window = open_window();
  ASSERT_TRUE(testing::start_fleet(phones_, dir_.dir().dir(), dir_.firmware_dir(),
                                   dir_.dir().file("phones.report.json"), kPhones,
                                   QStringList{"--reboot-ms", "5000"} + kFaults));
  window.run_command(kCmdScan);
  ASSERT_TRUE(run_events_until([&] { return rows() == kPhones && checked_rows() == kOlder; }, 10s))
      << rows() << " rows, " << checked_rows() << " ticked";

  find_tool_bar_action(window.tool_bar(), "Update*")->trigger();
  ASSERT_TRUE(run_events_until([&] { return !summary_lines().empty(); }, 60s)) << "no summary line";
  run_events_for(100ms);  // the last outcome reaches the view

  int updated = 0;
  for (int r = 0; r < rows(); ++r) {
    const auto failure = kFailures.find(host(r));
    const OutcomeMark mark = window.outcome_mark(r);
    if (failure != kFailures.end()) {
      EXPECT_EQ(notify(r).rfind(failure->second, 0), 0u) << host(r) << ": " << notify(r);
      EXPECT_EQ(mark, OutcomeMark::Failure) << host(r);
    } else if (notify(r).rfind("updated to ", 0) == 0) {
      EXPECT_EQ(notify(r), "updated to " + model().cell(r, kColGzfVer)) << host(r);
      EXPECT_EQ(model().cell(r, kColVer), model().cell(r, kColGzfVer)) << host(r);
      EXPECT_EQ(mark, OutcomeMark::Success) << host(r);
      ++updated;
    } else {
      EXPECT_EQ(mark, OutcomeMark::None) << host(r) << ": " << notify(r);  // a phone that needed nothing
    }
  }
  EXPECT_EQ(updated, kOlder - 4);
  ASSERT_EQ(summary_lines().size(), 1u);
  EXPECT_EQ(summary_lines()[0].rfind("update: 8 updated, 4 failed (", 0), 0u) << summary_lines()[0];

  // The picture: the columns the installer needs, "notify" wide enough for its texts.
  ListView* view = window.device_view();
  for (int column : {kColType, kColWebPort, kColMask, kColGate, kColGzFile, kColGzfLen}) view->show_column(column, false);
  view->horizontalHeader()->resizeSection(kColNotify, 200);
  QHeaderView* header = view->horizontalHeader();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(kColIpAddr) + 10, header->height() / 2));
  run_events_for(100ms);
  const QString shot = QString::fromStdString(testing::screenshot_folder() + "/update_outcomes.png");
  EXPECT_TRUE(window.grab().save(shot, "PNG")) << shot.toStdString();

  // The export reads back into the list's rows, cell for cell.
  ASSERT_TRUE(window.export_device_list());
  const std::vector<std::vector<std::string>> records = read_csv(testing::read_file(dir_.dir().file("site.csv")));
  ASSERT_EQ(records.size(), static_cast<size_t>(kPhones + 1));
  EXPECT_EQ(records[0][kColNotify], "notify");
  EXPECT_EQ(records[0].back(), "reason");
  EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const auto& r) { return r.end()[-2] == "failed"; }), 4);
  for (int r = 0; r < kPhones; ++r) EXPECT_EQ(records[static_cast<size_t>(r + 1)], row_texts(r)) << "row " << r;

  // Ctrl+C: the selected rows and the header.
  view->setFocus();
  for (int r : {2, 5, 6, 11, 23}) {
    view->selectionModel()->select(model().index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  QApplication::clipboard()->clear();
  QTest::keySequence(view, QKeySequence::Copy);
  const QStringList lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines[1].toStdString(), [&] {
    std::string line;
    for (const std::string& text : row_texts(2)) line += (line.empty() ? "" : "\t") + text;
    return line;
  }());
}

}  // namespace
}  // namespace durori

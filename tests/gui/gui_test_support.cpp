/*
 * Shared helpers for the GUI tests. QtWarningCapture and its static handler share one heap vector
 * behind a global pointer and a mutex. The constructor creates the vector and installs the
 * handler, the handler appends to it from any thread, messages copies it, and the destructor
 * restores the previous handler and frees it. run_events_until is the waiting primitive the tests
 * use instead of blocking, so queued Qt work keeps running while they wait.
 */
#include "gui_test_support.h"

#include "base/program_paths.h"
#include "log/event_log.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QThread>

#include <filesystem>

namespace durori::testing {
namespace {

std::mutex g_warning_mutex;
std::vector<std::string>* g_warnings = nullptr;

}  // namespace

// dir_ is declared before paths_, so the temporary folder exists when the paths are derived from
// it. The event log is emptied so that each test starts with no log rows.
ProgramDirFixture::ProgramDirFixture() : paths_(program_paths_in(dir_.dir())) { clear_log_list(); }

std::string ProgramDirFixture::ini_path() const { return paths_.ini_path; }
std::string ProgramDirFixture::firmware_dir() const { return paths_.firmware_dir; }

bool run_events_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    // One last check at the deadline, so a condition that turned true during the final sleep still
    // counts.
    if (std::chrono::steady_clock::now() >= end) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
  return true;
}

void run_events_for(std::chrono::milliseconds time) {
  run_events_until([] { return false; }, time);
}

QtWarningCapture::QtWarningCapture() {
  std::lock_guard<std::mutex> lock(g_warning_mutex);
  g_warnings = new std::vector<std::string>;
  previous_ = qInstallMessageHandler(&QtWarningCapture::handler);
}

QtWarningCapture::~QtWarningCapture() {
  // The previous handler is restored first; the handler also checks for null under the lock, so a
  // late message finds no vector rather than a freed one.
  qInstallMessageHandler(previous_);
  std::lock_guard<std::mutex> lock(g_warning_mutex);
  delete g_warnings;
  g_warnings = nullptr;
}

std::vector<std::string> QtWarningCapture::messages() const {
  std::lock_guard<std::mutex> lock(g_warning_mutex);
  return g_warnings != nullptr ? *g_warnings : std::vector<std::string>{};
}

void QtWarningCapture::handler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  // Debug and info messages are dropped here. While the capture is installed, no message of any
  // kind reaches the previous handler.
  if (type != QtWarningMsg && type != QtCriticalMsg && type != QtFatalMsg) return;
  std::lock_guard<std::mutex> lock(g_warning_mutex);
  if (g_warnings != nullptr) g_warnings->push_back(message.toStdString());
}

std::string firmware_image(const std::vector<std::pair<std::string, std::string>>& fields, size_t payload_size) {
  std::string image = "[PT-GZF]";
  for (const auto& [key, value] : fields) image += key + ":" + value + "\r\n";
  image += "\r\n";
  image.reserve(image.size() + payload_size);
  // A fixed pattern of capital letters: byte 0 is 'A', byte 1 is 'H' (7), and byte 4 is 'C' (28
  // mod 26). Equal sizes therefore give equal payloads.
  for (size_t i = 0; i < payload_size; ++i) image += static_cast<char>('A' + (i * 7 + i / 251) % 26);
  return image;
}

std::string durori_program() { return DURORI_PROGRAM; }

std::string screenshot_folder() {
  std::filesystem::create_directories(DURORI_SCREENSHOT_DIR);
  return DURORI_SCREENSHOT_DIR;
}

void click_check_box(QAbstractItemView* view, const QModelIndex& index) {
  QStyleOptionViewItem option;
  option.initFrom(view->viewport());
  option.rect = view->visualRect(index);
  // The feature makes the style place a check indicator in the cell; the click then goes to that
  // indicator's centre.
  option.features |= QStyleOptionViewItem::HasCheckIndicator;
  const QRect indicator = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, indicator.center());
}

}  // namespace durori::testing

// Helpers for the GUI tests: a program directory of the test's own, waiting
// while the Qt event loop runs, capturing Qt warnings (the model tester
// reports through them), firmware file images, and the paths of the built
// programs and the screenshot folder.
#pragma once

#include "base/program_paths.h"
#include "test_support.h"

#include <QModelIndex>
#include <QString>
#include <QtMessageHandler>

class QAbstractItemView;

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace durori::testing {

// A fresh temporary program directory (its places go into the window's
// options); empties the event log's list.
class ProgramDirFixture {
 public:
  ProgramDirFixture();
  const TempDir& dir() const { return dir_; }
  const ProgramPaths& paths() const { return paths_; }
  std::string ini_path() const;
  std::string firmware_dir() const;

 private:
  TempDir dir_;
  ProgramPaths paths_;
};

// Runs the event loop until pred holds or the time is up; returns pred's last value.
bool run_events_until(const std::function<bool()>& pred, std::chrono::milliseconds limit);
// Runs the event loop for the given time.
void run_events_for(std::chrono::milliseconds time);

// Collects every Qt warning and critical message while it exists.
// Clicks the check box of a list's cell with the mouse, where the style draws it.
void click_check_box(QAbstractItemView* view, const QModelIndex& index);

class QtWarningCapture {
 public:
  QtWarningCapture();
  ~QtWarningCapture();
  std::vector<std::string> messages() const;

 private:
  static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
  QtMessageHandler previous_;
};

// A firmware file: "[PT-GZF]", the header fields as "key:value" lines, the
// empty line, then `payload_size` bytes of payload.
std::string firmware_image(const std::vector<std::pair<std::string, std::string>>& fields, size_t payload_size);

// Built programs and the folder the screenshots go to (under the build folder).
std::string durori_program();
std::string phonesim_program();
std::string screenshot_folder();

}  // namespace durori::testing

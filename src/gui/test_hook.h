// A remote control of the real program for end-to-end tests. It is switched
// on only by the environment variable DURORI_TEST_HOOK_DIR, naming a folder;
// in normal use the variable is unset and no hook exists.
//
// After every timer tick the hook
//  - runs the commands of the file "commands" in that folder, if there is
//    one, and deletes it. One command a line: "press <text>" triggers the
//    toolbar button whose text without its blanks is <text> ("Update*"),
//    "tab <n>" selects a tab, "close" closes the main window;
//  - writes the file "state" (through a temporary file and a rename, so a
//    reader never sees half of it): what the window shows, one item a line:
//      tick <n>
//      started <0|1>            the start-up sequence and the first scan are over
//      status <part> <text>     the status bar's four parts
//      rows <n>                 rows of the device list
//      row <mac>\t<0|1 checked>\t<Ver>\t<notify as drawn: "42 %" or its text>\t<mark: ok, failed or empty>
//      firmware_rows <n>
//      log_rows <n>
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>

namespace durori {

class MainWindow;

class TestHook : public QObject {
 public:
  // The hook for this window when DURORI_TEST_HOOK_DIR is set (owned by
  // the window), nullptr otherwise.
  static TestHook* attach_from_environment(MainWindow& window);

 private:
  TestHook(MainWindow& window, const QString& folder);
  void after_tick();
  void run_commands();
  void run(const QString& line);
  void write_state();

  MainWindow& window_;
  QString folder_;
  long ticks_ = 0;
};

}  // namespace durori

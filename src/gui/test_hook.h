// A remote control of the real program for end-to-end tests. It exists only
// in a program built for the tests (CMake option DURORI_TEST_HOOK, which
// the test command sets; the package and `cmake --install` build without
// it, and that program never looks at the variable). There it is switched
// on by the environment variable DURORI_TEST_HOOK_DIR, naming a folder.
//
// After every timer tick the hook
//  - runs the commands of the file "commands" in that folder, if there is
//    one, and deletes it. One command a line: "press <text>" triggers the
//    toolbar button whose text without its blanks is <text> ("Update*"),
//    "tab <n>" selects a tab, "width <list> <column> <pixels>" sets a
//    column's width as a drag of its header would (list: log, status,
//    firmware or setting), "about" opens the About box (modal), "close"
//    closes the main window, "tick <card>" and "untick <card>" click a
//    card's check box in the Setting list;
//  - writes the file "state" (through a temporary file and a rename, so a
//    reader never sees half of it): what the window shows, one item a line:
//      tick <n>
//      started <0|1>            the start-up sequence and the first scan are over
//      status <part> <text>     the status bar's four parts
//      rows <n>                 rows of the device list
//      row <mac>\t<0|1 checked>\t<Ver>\t<notify as drawn: "42 %" or its text>\t<mark: ok, failed or empty>
//      card <name>\t<0|1 ticked>\t<0|1 can be ticked>\t<Data>   (Setting list)
//      firmware_rows <n>
//      log_rows <n>
//      modal <0|1>              a modal dialog is open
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

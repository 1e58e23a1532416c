// The window's orderly end when something outside it asks: a termination
// signal closes an open modal dialog first and then the window, through the
// shutdown sequence; the desktop's quit request ends the event loop, and the
// shutdown sequence runs even when the window was hidden in the tray. The
// signals themselves reach the watch through the platform's descriptor
// (tested in tests/platform and on the real program in
// program_net_test.cpp); here the watch is asked directly.
#include "base/ini.h"
#include "gui/list_view.h"
#include "gui/main_window.h"
#include "gui/termination_watch.h"
#include "gui/tray.h"
#include "gui_test_support.h"

#include <QApplication>
#include <QDialog>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace durori {
namespace {

using namespace std::chrono_literals;
using testing::run_events_until;

class TerminationWatchTest : public ::testing::Test {
 protected:
  std::unique_ptr<MainWindow> make_window(bool tray_available) {
    MainWindowOptions options;
    options.paths = dir_.paths();
    options.start_timer = false;
    options.tray_available = [tray_available] { return tray_available; };
    return std::make_unique<MainWindow>(std::move(options));
  }

  testing::ProgramDirFixture dir_;
  TerminationSignals no_signals_;  // not open: the watch is asked directly
};

TEST_F(TerminationWatchTest, AnOpenModalDialogIsClosedFirstThenTheWindowShutsDown) {
  auto window = make_window(false);
  auto* watch = new TerminationWatch(*window, no_signals_);
  QSignalSpy finished(window.get(), &MainWindow::finished);
  window->show();
  window->device_view()->setColumnWidth(2, 71);

  // The About box runs its own event loop; the request comes while it runs.
  bool dialog_was_open = false;
  QTimer::singleShot(50, window.get(), [&] {
    dialog_was_open = QApplication::activeModalWidget() != nullptr;
    watch->request_end();
  });
  window->run_command(kCmdAbout);  // returns when the box has been closed
  EXPECT_TRUE(dialog_was_open);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  ASSERT_TRUE(run_events_until([&] { return finished.count() == 1; }, 2s));
  EXPECT_TRUE(window->is_shut_down());
  EXPECT_EQ(ini_get_int(dir_.ini_path(), "StatusListView", "Ver", -1), 71);
  EXPECT_EQ(ini_get_int(dir_.ini_path(), "Window", "Width", -1), 480);

  watch->request_end();  // a second request changes nothing
  testing::run_events_for(50ms);
  EXPECT_EQ(finished.count(), 1);
}

TEST_F(TerminationWatchTest, TheDesktopsQuitRunsTheShutdownSequenceAlsoFromTheTray) {
  // Visible, the window is closed by Qt's own quit; hidden in the tray it
  // is not, and the watch runs the sequence when the loop ends.
  for (const bool hide_in_tray : {false, true}) {
    SCOPED_TRACE(hide_in_tray ? "hidden in the tray" : "visible");
    std::filesystem::remove(dir_.ini_path());
    auto window = make_window(hide_in_tray);
    new TerminationWatch(*window, no_signals_);
    QSignalSpy finished(window.get(), &MainWindow::finished);
    window->show();
    window->device_view()->setColumnWidth(2, 73);
    if (hide_in_tray) {
      window->showMinimized();
      ASSERT_TRUE(run_events_until([&] { return !window->isVisible(); }, 1s));
      ASSERT_TRUE(window->tray()->icon_shown());
    }

    // What the session manager's "die" and a logout do: a Quit event to the
    // application, which ends its event loop.
    QTimer::singleShot(0, qApp, [] {
      QEvent quit(QEvent::Quit);
      QCoreApplication::sendEvent(qApp, &quit);
    });
    QTimer guard;  // should the loop not end
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    guard.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);

    EXPECT_TRUE(window->is_shut_down());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(window->tray()->icon_shown());
    EXPECT_EQ(ini_get_int(dir_.ini_path(), "StatusListView", "Ver", -1), 73);
    EXPECT_EQ(ini_get_int(dir_.ini_path(), "Window", "Xpos", -1), 100);
  }
}

}  // namespace
}  // namespace durori

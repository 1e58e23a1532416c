// The window's orderly end when something outside it asks: a termination
// signal closes an open modal dialog first and then the window, through the
// shutdown sequence; the desktop's quit request ends the event loop, and the
// shutdown sequence runs even when the window was hidden in the tray. While
// phones download, every way out the user takes asks first; a signal and
// the session's end do not. The
// signals themselves reach the watch through the platform's descriptor
// (tested in tests/platform and on the real program in
// program_net_test.cpp); here the watch is asked directly.
#include "base/ini.h"
#include "engine/runtime.h"
#include "gui/list_view.h"
#include "gui/main_window.h"
#include "gui/termination_watch.h"
#include "gui/tray.h"
#include "gui_test_support.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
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
    options.run_modal = [this](QDialog& dialog) { run_modal(dialog); };
    return std::make_unique<MainWindow>(std::move(options));
  }

  // The exit question, as the user sees it: its text and buttons are
  // recorded and the button named `answer_` is clicked.
  void run_modal(QDialog& dialog) {
    auto* box = qobject_cast<QMessageBox*>(&dialog);
    if (box == nullptr) {
      dialog.exec();  // the About box runs as the user sees it
      return;
    }
    ++questions_;
    question_ = box->text();
    buttons_.clear();
    QAbstractButton* answer = nullptr;
    for (QAbstractButton* button : box->buttons()) {
      buttons_ << button->text();
      if (button->text() == answer_) answer = button;
    }
    box->show();
    testing::run_events_for(20ms);
    if (questions_ == 1) box->grab().save(QString::fromStdString(testing::screenshot_folder() + "/exit_question.png"));
    ASSERT_NE(answer, nullptr) << answer_.toStdString();
    answer->click();
  }

  // Three phones fetch blocks of a file of 1 MiB, none of them its last.
  static void start_downloads(MainWindow& window) {
    for (const char* mac : {"0A1B2C000001", "0A1B2C000002", "0A1B2C000003"}) {
      window.runtime().downloads().chunk_served(ChunkServed{mac, "T21.gzf", 1024, 1024, 1 << 20}, UpdateClock::now());
    }
  }

  int questions_ = 0;
  QString question_;
  QStringList buttons_;
  QString answer_ = QStringLiteral("Cancel");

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

TEST_F(TerminationWatchTest, WhilePhonesDownloadEveryWayOutAsksFirstAndASignalDoesNot) {
  auto window = make_window(/*tray_available=*/true);
  auto* watch = new TerminationWatch(*window, no_signals_);
  QSignalSpy finished(window.get(), &MainWindow::finished);
  window->show();

  // Nothing downloads: no question (the window itself is closed below).
  EXPECT_TRUE(window->may_exit());
  EXPECT_EQ(questions_, 0);

  start_downloads(*window);
  ASSERT_EQ(window->runtime().downloading_phones(), 3);
  // File/Exit, the close box (and Alt+F4: the same close request), the
  // tray's "Exit": each asks, and Cancel keeps the window.
  const std::function<void()> ways_out[] = {
      [&] { window->run_command(kCmdExit); },
      [&] { window->close(); },
      [&] { window->tray()->menu()->actions()[2]->trigger(); },
  };
  for (const auto& way_out : ways_out) way_out();
  EXPECT_EQ(questions_, 3);
  EXPECT_EQ(question_, "3 phones are downloading firmware. Closing now interrupts them.");
  buttons_.sort();  // their order is the desktop style's
  EXPECT_EQ(buttons_, (QStringList{"Cancel", "Close anyway"}));
  testing::run_events_for(50ms);
  EXPECT_FALSE(window->is_shut_down());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(finished.count(), 0);

  // A termination signal closes without asking.
  watch->request_end();
  ASSERT_TRUE(run_events_until([&] { return finished.count() == 1; }, 2s));
  EXPECT_EQ(questions_, 3);
  EXPECT_TRUE(window->is_shut_down());
}

TEST_F(TerminationWatchTest, CloseAnywayClosesAndTheSessionsEndDoesNotAsk) {
  auto window = make_window(false);
  QSignalSpy finished(window.get(), &MainWindow::finished);
  window->show();
  start_downloads(*window);
  answer_ = QStringLiteral("Close anyway");
  window->run_command(kCmdExit);
  ASSERT_TRUE(run_events_until([&] { return finished.count() == 1; }, 2s));
  EXPECT_EQ(questions_, 1);

  // The session ends (a Quit to the application) while phones download.
  auto second = make_window(false);
  new TerminationWatch(*second, no_signals_);
  QSignalSpy second_finished(second.get(), &MainWindow::finished);
  second->show();
  start_downloads(*second);
  QTimer::singleShot(0, qApp, [] {
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
  guard.start(5000);
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_EQ(second_finished.count(), 1);
  EXPECT_EQ(questions_, 1);
}

}  // namespace
}  // namespace durori

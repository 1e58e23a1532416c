// The program's entry: the termination signals blocked before any thread
// exists, the places of the run (beside the program file, or the user's
// folders when installed), the single-instance lock (a second start of the
// same program file ends at once with 183; a lock that cannot be taken ends
// with the system's error code), the socket library (on Windows: -1 when
// Winsock cannot start, -2 when it lacks version 2.2), the debug password,
// then the application and its main window. The program takes no
// command-line options of its own. Exit code 0 after the main window's
// shutdown sequence, also when a termination signal or the desktop's quit
// request ended it.
#include "engine/settings.h"
#include "gui/main_window.h"
#include "engine/program_identity.h"
#include "engine/program_places.h"
#include "gui/termination_watch.h"
#include "platform/instance_lock.h"
#include "platform/program_path.h"
#include "platform/socket_system.h"
#include "platform/termination_signals.h"
#ifdef DURORI_TEST_HOOK
#include "gui/test_hook.h"
#endif

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

// Whether Qt can find somewhere to show the window: a platform chosen by
// the user, an X11 display or a Wayland display.
bool display_available(int argc, char** argv) {
#ifdef Q_OS_WIN
  return true;  // a Windows session always has its desktop
#endif
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0) return true;
  }
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace durori;

  // Before Qt or anything else starts a thread: every thread inherits the
  // blocked set, and the signals reach the event loop as readable events.
  block_termination_signals();
  TerminationSignals termination_signals = TerminationSignals::open();
  if (!termination_signals.is_open()) unblock_termination_signals();  // they end it at once, as before

  const std::string program = program_file_path();
  const ProgramPaths paths = program_places(program);

  InstanceLockResult lock_result = InstanceLockResult::Failed;
  int system_error = 0;
  InstanceLock lock = InstanceLock::acquire(program, &lock_result, &system_error);
  if (lock_result == InstanceLockResult::AlreadyRunning) return kExitAlreadyRunning;
  if (lock_result != InstanceLockResult::Acquired) return system_error != 0 ? system_error : 1;

  switch (start_socket_system()) {  // Winsock 2.2 on Windows; always ready elsewhere
    case SocketSystemStart::kFailed: return kExitSocketsFailed;
    case SocketSystemStart::kWrongVersion: return kExitSocketsWrongVersion;
    case SocketSystemStart::kReady: break;
  }

  prepare_program_places(paths);
  const bool debug_mode = is_debug_mode(read_debug_pass(paths.ini_path));

  if (!display_available(argc, argv)) {
    std::fprintf(stderr,
                 "durori: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                 "Start it from a desktop session, or under a virtual display: xvfb-run -a %s\n",
                 argc > 0 ? argv[0] : "durori");
    return 1;
  }

  QApplication::setApplicationName(QString::fromLatin1(kWindowClassName));
  QApplication::setDesktopFileName(QStringLiteral(DURORI_APP_ID));
  QApplication app(argc, argv);
  // The window may be hidden in the tray; the program ends after the
  // shutdown sequence, not when no window is visible.
  QApplication::setQuitOnLastWindowClosed(false);

  MainWindowOptions options;
  options.paths = paths;
  options.debug_mode = debug_mode;
  MainWindow window(options);
  QObject::connect(&window, &MainWindow::finished, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  new TerminationWatch(window, termination_signals);  // owned by the window
#ifdef DURORI_TEST_HOOK
  TestHook::attach_from_environment(window);
#endif
  window.show();
  return app.exec();
}

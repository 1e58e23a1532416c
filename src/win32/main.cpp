// The Windows program's entry (durori.exe): the places of the run (beside
// the program file, or the user's folders when installed), the single-
// instance lock (a second start of the same program file ends at once with
// 183), Winsock 2.2 (-1 when it cannot start, -2 when it lacks version
// 2.2), the debug password, the common controls, then the main window and
// the message loop, which hands every key to the window's accelerators
// first (Alt+? and Alt+/ open the About box; F1, F5, F6, Tab, Ctrl+E,
// Ctrl+F, Ctrl+Q). Exit code 0 after the main window's shutdown sequence.
// No command-line options.
#include "engine/program_places.h"
#include "engine/runtime.h"
#include "engine/settings.h"
#include "platform/instance_lock.h"
#include "platform/program_path.h"
#include "platform/socket_system.h"
#include "win32/main_window.h"

#include <windows.h>
#include <commctrl.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  using namespace durori;
  const std::string program = program_file_path();
  const ProgramPaths paths = program_places(program);

  InstanceLockResult lock_result = InstanceLockResult::Failed;
  int system_error = 0;
  InstanceLock lock = InstanceLock::acquire(program, &lock_result, &system_error);
  if (lock_result == InstanceLockResult::AlreadyRunning) return kExitAlreadyRunning;
  if (lock_result != InstanceLockResult::Acquired) return system_error != 0 ? system_error : 1;

  switch (start_socket_system()) {
    case SocketSystemStart::kFailed: return kExitSocketsFailed;
    case SocketSystemStart::kWrongVersion: return kExitSocketsWrongVersion;
    case SocketSystemStart::kReady: break;
  }

  prepare_program_places(paths);
  MainWindowOptions options;
  options.paths = paths;
  options.debug_mode = is_debug_mode(read_debug_pass(paths.ini_path));

  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  MainWindow window(options);
  HWND hwnd = window.create(instance);
  if (hwnd == nullptr) return 1;
  ShowWindow(hwnd, show);
  UpdateWindow(hwnd);

  // The lists' tooltips follow the mouse, and the window's keys (Alt+? and
  // Alt+/ for About, F1, F5, F6, Tab, Ctrl+E, Ctrl+F, Ctrl+Q) come first.
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (window.pre_translate(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

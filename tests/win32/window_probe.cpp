// window_probe.exe - looks at the running window of class "LDXfinder" from
// outside, for the end-to-end run under Wine (tests/windows/window_e2e.py):
//
//   window_probe.exe title            class and title of the window, tab-separated
//   window_probe.exe button COMMAND   screen centre of the toolbar button of COMMAND ("x y")
//   window_probe.exe tab INDEX        screen centre of the tab INDEX ("x y")
//   window_probe.exe rect             the window's rectangle on the screen ("x y width height")
//   window_probe.exe pid              the process that owns the window
//
// Exit 0 when it found what was asked for, 1 otherwise. The rectangles of
// the window's controls are read through memory of the window's process
// (the controls answer with a pointer into their own process).
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

HWND find_window() { return FindWindowW(L"LDXfinder", nullptr); }

// Sends `message` with a RECT in the window's process as lParam; the rect returned.
bool remote_rect(HWND control, UINT message, WPARAM wparam, RECT* out) {
  DWORD pid = 0;
  GetWindowThreadProcessId(control, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (process == nullptr) return false;
  void* remote = VirtualAllocEx(process, nullptr, sizeof(RECT), MEM_COMMIT, PAGE_READWRITE);
  bool ok = false;
  if (remote != nullptr) {
    ok = SendMessageW(control, message, wparam, reinterpret_cast<LPARAM>(remote)) != 0 &&
         ReadProcessMemory(process, remote, out, sizeof(RECT), nullptr);
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  }
  CloseHandle(process);
  return ok;
}

bool print_centre(HWND control, const RECT& r) {
  POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(control, &centre);
  std::printf("%ld %ld\n", static_cast<long>(centre.x), static_cast<long>(centre.y));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  HWND window = find_window();
  if (window == nullptr) return 1;
  const char* what = argv[1];
  if (std::strcmp(what, "title") == 0) {
    wchar_t name[128] = {}, title[512] = {};
    GetClassNameW(window, name, 128);
    GetWindowTextW(window, title, 512);
    char out[2048];
    const int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, out, sizeof out, nullptr, nullptr);
    out[n - 1] = '\t';
    WideCharToMultiByte(CP_UTF8, 0, title, -1, out + n, static_cast<int>(sizeof out) - n, nullptr, nullptr);
    std::printf("%s\n", out);
    return 0;
  }
  if (std::strcmp(what, "pid") == 0) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    std::printf("%lu\n", static_cast<unsigned long>(pid));
    return 0;
  }
  if (std::strcmp(what, "rect") == 0) {
    RECT r{};
    GetWindowRect(window, &r);
    std::printf("%ld %ld %ld %ld\n", static_cast<long>(r.left), static_cast<long>(r.top),
                static_cast<long>(r.right - r.left), static_cast<long>(r.bottom - r.top));
    return 0;
  }
  if (argc < 3) return 2;
  const int number = std::atoi(argv[2]);
  if (std::strcmp(what, "button") == 0) {
    HWND bar = FindWindowExW(window, nullptr, L"ToolbarWindow32", nullptr);
    RECT r{};
    if (bar == nullptr || !remote_rect(bar, TB_GETRECT, static_cast<WPARAM>(number), &r)) return 1;
    return print_centre(bar, r) ? 0 : 1;
  }
  if (std::strcmp(what, "tab") == 0) {
    HWND tabs = FindWindowExW(window, nullptr, L"SysTabControl32", nullptr);
    RECT r{};
    if (tabs == nullptr || !remote_rect(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(number), &r)) return 1;
    return print_centre(tabs, r) ? 0 : 1;
  }
  return 2;
}

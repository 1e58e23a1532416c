// Stalls of the Windows window's message loop (durori.exe's window, under
// Wine) while phones announce themselves at 5,000 datagrams per second for
// 10 seconds: the Windows counterpart of gui_stall_bench.
//
// The real main window runs with its 100 ms timer; a probe timer fires
// every 10 ms on the same thread, and the longest gap between two probe
// firings, less the 10 ms period, is the longest stall. The same run first
// measures an idle baseline (no datagrams) of 3 seconds, which also shows
// the timer granularity of the system it runs on. The sender plays 1,024
// phones from 8 lab addresses: first each announces once and the list fills,
// then the 10 s flood, in which every announcement updates its phone's row,
// then the same flood again with the find bar filtering the list ("desk-1":
// 135 of the 1,024 phones shown), so that every replay filters every row anew.
// Printed, not asserted.
//
// Sends datagrams, so it runs only inside a private network namespace and
// on a display (Wine needs one to make windows):
//   xvfb-run -a scripts/windows-lab --aliases 8 -- wine build-windows/bench/win32_stall_bench.exe [rate [phones]]
#include "base/list_table.h"
#include "base/program_paths.h"
#include "win32/main_window.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <commctrl.h>
#include <timeapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kProbeMilliseconds = 10;
constexpr int kFloodSeconds = 10;
constexpr int kSenderAddresses = 8;
int g_datagrams_per_second = 5000;
int g_phones = 1024;

// The gaps between the probe timer's firings.
struct StallProbe {
  Clock::time_point last{};
  bool running = false;
  double longest_gap_ms = 0;
  long firings = 0;
  long over_20 = 0;
  long over_50 = 0;

  void start() {
    running = true;
    last = Clock::time_point{};
    longest_gap_ms = 0;
    firings = over_20 = over_50 = 0;
  }
  void fire() {
    if (!running) return;
    const Clock::time_point now = Clock::now();
    if (last != Clock::time_point{}) {
      const double gap = std::chrono::duration<double, std::milli>(now - last).count();
      longest_gap_ms = std::max(longest_gap_ms, gap);
      over_20 += gap - kProbeMilliseconds > 20 ? 1 : 0;
      over_50 += gap - kProbeMilliseconds > 50 ? 1 : 0;
      ++firings;
    }
    last = now;
  }
  double longest_stall_ms() const { return std::max(0.0, longest_gap_ms - kProbeMilliseconds); }
};

StallProbe g_probe;
durori::MainWindow* g_window = nullptr;  // its loop step (tooltips, keys) runs as in the program

void CALLBACK probe_timer(HWND, UINT, UINT_PTR, DWORD) { g_probe.fire(); }

// Runs the message loop as the program does (sleeping while there is nothing to do).
void run_messages_for(std::chrono::milliseconds time) {
  const Clock::time_point end = Clock::now() + time;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) continue;
      if (g_window != nullptr && g_window->pre_translate(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

std::string announcement(int phone, int round) {
  char mac[16];
  std::snprintf(mac, sizeof mac, "0A1B2C%06X", static_cast<unsigned>(phone) & 0xFFFFFF);
  static const char* const kModels[] = {"T21", "T23", "T46", "T48"};
  char text[512];
  std::snprintf(text, sizeof text,
                "[broadcast]tc=0;ip=10.231.%d.%d;webport=80;mask=255.255.0.0;gate=10.231.0.1;mac=%s;"
                "host=desk-%d;model=%s;version=1.%d.%d;pcb=A1;rom=R1;logo=0;phone=2;type=SIP;uname=user%d;"
                "svr=10.231.0.1;reg=1;tON=%d;",
                phone / 250 + 1, phone % 250 + 1, mac, phone, kModels[phone % 4], phone % 3, phone % 10, phone,
                3600 + phone + round);
  return text;
}

long flood(uint16_t tool_port, std::atomic<bool>& running, long first, long total) {
  std::vector<SOCKET> sockets;
  for (int i = 0; i < kSenderAddresses; ++i) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, ("10.231.1." + std::to_string(i + 1)).c_str(), &local.sin_addr);
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      std::fprintf(stderr, "win32_stall_bench: cannot bind a sender to 10.231.1.%d (run with --aliases 8)\n", i + 1);
      if (s != INVALID_SOCKET) closesocket(s);
      continue;
    }
    sockets.push_back(s);
  }
  sockaddr_in tool{};
  tool.sin_family = AF_INET;
  tool.sin_port = htons(tool_port);
  inet_pton(AF_INET, "10.231.0.1", &tool.sin_addr);
  long sent = 0;
  const auto start = Clock::now();
  for (long k = 0; k < total && running.load() && !sockets.empty(); ++k) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(k * 1000000 / g_datagrams_per_second));
    const long i = first + k;
    const std::string text = announcement(static_cast<int>(i % g_phones), static_cast<int>(i / g_phones));
    if (sendto(sockets[static_cast<size_t>(i) % sockets.size()], text.data(), static_cast<int>(text.size()), 0,
               reinterpret_cast<sockaddr*>(&tool), sizeof tool) > 0) {
      ++sent;
    }
  }
  for (SOCKET s : sockets) closesocket(s);
  return sent;
}

}  // namespace

int main(int argc, char** argv) {
  const char* lab = std::getenv("DURORI_WINE_LAB");
  if (lab == nullptr || std::string(lab) != "1") {
    std::fprintf(stderr, "win32_stall_bench sends datagrams: run it inside scripts/windows-lab --aliases 8\n");
    return 77;
  }
  if (argc > 1) g_datagrams_per_second = std::max(1, std::atoi(argv[1]));
  if (argc > 2) g_phones = std::max(1, std::atoi(argv[2]));
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  timeBeginPeriod(1);

  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "durori-win32-bench";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  int status = 0;
  {
    durori::MainWindowOptions options;
    options.paths = durori::derive_program_paths((folder / "durori.exe").string());
    options.run_about = [](HWND) {};
    durori::MainWindow window(options);
    if (window.create(GetModuleHandleW(nullptr)) == nullptr) {
      std::fprintf(stderr, "win32_stall_bench: no window (no display?)\n");
      return 1;
    }
    g_window = &window;
    SetWindowPos(window.hwnd(), nullptr, 0, 0, 1280, 720, SWP_NOZORDER);
    ShowWindow(window.hwnd(), SW_SHOWNORMAL);
    SetTimer(nullptr, 0, kProbeMilliseconds, probe_timer);
    const auto start_limit = Clock::now() + std::chrono::seconds(10);
    while (window.runtime().endpoint().scan_step.load() < 6 && Clock::now() < start_limit) {
      run_messages_for(std::chrono::milliseconds(20));
    }
    const uint16_t port = window.runtime().endpoint().port.load();
    if (port == 0) {
      std::fprintf(stderr, "win32_stall_bench: the window did not bind its port\n");
      status = 1;
    } else {
      g_probe.start();
      run_messages_for(std::chrono::seconds(3));
      const double idle_stall = g_probe.longest_stall_ms();
      const long idle_firings = g_probe.firings;

      std::atomic<bool> running{true};
      const long fill_count = std::min(g_phones, durori::kListRowCap);
      durori::ListControl& devices = window.list(durori::MainWindow::kDeviceList);
      g_probe.start();
      std::thread filler([&] { flood(port, running, 0, fill_count); });
      const auto fill_limit = Clock::now() + std::chrono::seconds(15);
      while (devices.mirror().row_count() < fill_count && Clock::now() < fill_limit) {
        run_messages_for(std::chrono::milliseconds(10));
      }
      filler.join();
      run_messages_for(std::chrono::milliseconds(300));
      const double fill_stall = g_probe.longest_stall_ms();

      long sent = 0;
      g_probe.start();
      std::thread sender([&] {
        sent = flood(port, running, fill_count, static_cast<long>(g_datagrams_per_second) * kFloodSeconds);
      });
      run_messages_for(std::chrono::seconds(kFloodSeconds));
      running = false;
      sender.join();
      run_messages_for(std::chrono::milliseconds(300));
      const StallProbe flood_probe = g_probe;

      // The same flood with the find bar open: every replay filters the whole list.
      window.set_find_text("desk-1");
      const int shown_filtered = devices.shown_row_count();
      long sent_filtered = 0;
      running = true;
      g_probe.start();
      std::thread filtered_sender([&] {
        sent_filtered = flood(port, running, fill_count + sent, static_cast<long>(g_datagrams_per_second) * kFloodSeconds);
      });
      run_messages_for(std::chrono::seconds(kFloodSeconds));
      running = false;
      filtered_sender.join();
      run_messages_for(std::chrono::milliseconds(300));
      const StallProbe filtered_probe = g_probe;
      window.close_find_bar();

      const auto paint_start = Clock::now();
      constexpr int kRepaints = 20;
      for (int i = 0; i < kRepaints; ++i) {
        InvalidateRect(devices.hwnd(), nullptr, TRUE);
        UpdateWindow(devices.hwnd());
      }
      const double repaint_ms =
          std::chrono::duration<double, std::milli>(Clock::now() - paint_start).count() / kRepaints;

      std::printf("win32_stall_bench: message-loop stalls of the Windows main window (under Wine), 10 ms probe timer\n");
      std::printf("  %-46s %8.1f ms  (%ld probe firings)\n", "baseline, idle 3 s: longest stall", idle_stall,
                  idle_firings);
      std::printf("  %-46s %8.1f ms\n", "filling the list, 1,024 new rows: longest stall", fill_stall);
      char label[64];
      std::snprintf(label, sizeof label, "%d announcements/s for %d s: longest stall", g_datagrams_per_second,
                    kFloodSeconds);
      std::printf("  %-46s %8.1f ms  (%ld probe firings)\n", label, flood_probe.longest_stall_ms(), flood_probe.firings);
      std::printf("  %-46s %8ld\n", "  stalls over 20 ms", flood_probe.over_20);
      std::printf("  %-46s %8ld\n", "  stalls over 50 ms", flood_probe.over_50);
      std::printf("  %-46s %8ld from %d phones\n", "datagrams sent in the flood", sent, g_phones);
      std::snprintf(label, sizeof label, "the same, filtered (%d rows shown): longest stall", shown_filtered);
      std::printf("  %-46s %8.1f ms  (%ld probe firings, %ld sent)\n", label, filtered_probe.longest_stall_ms(),
                  filtered_probe.firings, sent_filtered);
      std::printf("  %-46s %8ld\n", "  stalls over 20 ms", filtered_probe.over_20);
      std::printf("  %-46s %8llu (fill and flood)\n", "datagrams handled by the tool",
                  static_cast<unsigned long long>(window.runtime().receiver().datagrams_handled()));
      std::printf("  %-46s %8d (table %d)\n", "device rows shown", devices.mirror().row_count(),
                  window.runtime().devices().list().row_count());
      std::printf("  %-46s %8.1f ms\n", "one full repaint of the device list", repaint_ms);
    }
    g_window = nullptr;
  }
  timeEndPeriod(1);
  std::filesystem::remove_all(folder);
  return status;
}

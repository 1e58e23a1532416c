// Stalls of the desktop application's event loop while phones announce
// themselves at 5,000 datagrams per second for 10 seconds.
//
// The real main window runs offscreen with its 100 ms timer; a probe timer
// fires every 10 ms on the same event loop, and the longest gap between two
// probe firings, less the 10 ms period, is the longest stall. The same run
// first measures an idle baseline (no datagrams) of 3 seconds. The sender
// plays 1,024 phones from 8 addresses: first each announces once, and the
// list fills (its longest stall is printed on its own line); then the 10 s
// flood, in which every announcement updates its phone's row (the phones'
// "on time" grows). With more phones than 1,024 (second
// argument) the list keeps turning over at the cap instead, every
// announcement a new row. Also printed: what one full repaint of the device
// list costs, and the peak resident memory (VmHWM) of the empty main window
// (shown, no phones yet) and after the flood, from the same run. Then the
// find bar is opened with a query ("desk-1": 135 of the 1,024 phones) and
// the flood runs 10 s more: its longest stall is printed beside the idle
// one, with what typing a query costs (every row matched again, most of them
// hidden or shown). The goal (a longest stall under 16 ms, one frame) is
// printed, not asserted.
//
// Sends datagrams, so it runs only inside a private network namespace:
//   scripts/netns-run --aliases 8 -- build/bench/gui_stall_bench [rate [phones]]
#include "gui/main_window.h"
#include "gui/device_list_filter.h"
#include "gui/find_bar.h"
#include "base/program_paths.h"
#include "gui/list_table_model.h"
#include "gui/list_view.h"
#include "base/list_table.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kProbeMilliseconds = 10;
constexpr int kFloodSeconds = 10;
constexpr int kSenderAddresses = 8;
constexpr double kGoalStallMs = 16;
int g_datagrams_per_second = 5000;
int g_phones = 1024;

long vm_hwm_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Gaps between the probe's firings while it runs.
class StallProbe {
 public:
  StallProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kProbeMilliseconds);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      if (last_ >= 0) {
        const double gap_ms = static_cast<double>(now - last_) / 1e6;
        longest_gap_ms_ = std::max(longest_gap_ms_, gap_ms);
        if (gap_ms - kProbeMilliseconds > 50) ++stalls_over_50_;
        if (gap_ms - kProbeMilliseconds > 20) ++stalls_over_20_;
        ++firings_;
      }
      last_ = now;
    });
  }
  void start() {
    longest_gap_ms_ = 0;
    stalls_over_50_ = stalls_over_20_ = firings_ = 0;
    last_ = -1;
    clock_.start();
    timer_.start();
  }
  void stop() { timer_.stop(); }
  double longest_stall_ms() const { return std::max(0.0, longest_gap_ms_ - kProbeMilliseconds); }
  long stalls_over_50() const { return stalls_over_50_; }
  long stalls_over_20() const { return stalls_over_20_; }
  long firings() const { return firings_; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = -1;
  double longest_gap_ms_ = 0;
  long stalls_over_50_ = 0;
  long stalls_over_20_ = 0;
  long firings_ = 0;
};

// Runs the event loop as the program does (sleeping while there is nothing
// to do) for the given time.
void run_events_for(std::chrono::milliseconds time) {
  QEventLoop loop;
  QTimer::singleShot(time, &loop, &QEventLoop::quit);
  loop.exec();
}

// A phone's announcement; its "on time" grows with every round, so every
// announcement of a known phone changes its row.
std::string announcement(int phone, int round) {
  char mac[16];
  std::snprintf(mac, sizeof mac, "0A1B2C%06X", static_cast<unsigned>(phone) & 0xFFFFFF);
  const int a = phone / 250 + 1;
  const int b = phone % 250 + 1;
  static const char* const kModels[] = {"T21", "T23", "T46", "T48"};
  char text[512];
  std::snprintf(text, sizeof text,
                "[broadcast]tc=0;ip=10.231.%d.%d;webport=80;mask=255.255.0.0;gate=10.231.0.1;mac=%s;"
                "host=desk-%d;model=%s;version=1.%d.%d;pcb=A1;rom=R1;logo=0;phone=2;type=SIP;uname=user%d;"
                "svr=10.231.0.1;reg=1;tON=%d;",
                a, b, mac, phone, kModels[phone % 4], phone % 3, phone % 10, phone, 3600 + phone + round);
  return text;
}

// Sends `total` announcements at g_datagrams_per_second a second to the
// tool's port, from kSenderAddresses lab addresses, the phones taking turns
// from announcement number `first` on. Returns the count sent.
long flood(uint16_t tool_port, std::atomic<bool>& running, long first, long total) {
  std::vector<int> sockets;
  for (int i = 0; i < kSenderAddresses; ++i) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr(("10.231.1." + std::to_string(i + 1)).c_str());
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      std::fprintf(stderr, "gui_stall_bench: cannot bind a sender to 10.231.1.%d (run with --aliases 8)\n", i + 1);
      if (fd >= 0) ::close(fd);
      continue;
    }
    sockets.push_back(fd);
  }
  sockaddr_in tool{};
  tool.sin_family = AF_INET;
  tool.sin_port = htons(tool_port);
  tool.sin_addr.s_addr = inet_addr("10.231.0.1");
  long sent = 0;
  const auto start = Clock::now();
  for (long k = 0; k < total && running.load() && !sockets.empty(); ++k) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(k * 1000000 / g_datagrams_per_second));
    const long i = first + k;
    const std::string text = announcement(static_cast<int>(i % g_phones), static_cast<int>(i / g_phones));
    const int fd = sockets[static_cast<size_t>(i) % sockets.size()];
    if (::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&tool), sizeof tool) > 0) ++sent;
  }
  for (int fd : sockets) ::close(fd);
  return sent;
}

}  // namespace

int main(int argc, char** argv) {
  const char* netns = std::getenv("DURORI_NETNS");
  if (netns == nullptr || std::strcmp(netns, "1") != 0) {
    std::fprintf(stderr,
                 "gui_stall_bench sends datagrams: run it inside a private network namespace,\n"
                 "  scripts/netns-run --aliases 8 -- %s\n",
                 argv[0]);
    return 77;
  }
  if (argc > 1) g_datagrams_per_second = std::max(1, std::atoi(argv[1]));
  if (argc > 2) g_phones = std::max(1, std::atoi(argv[2]));
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  char folder_template[] = "/tmp/durori-bench-XXXXXX";
  const char* folder = ::mkdtemp(folder_template);
  if (folder == nullptr) return 1;

  int status = 0;
  {
    durori::MainWindowOptions options;
    options.paths = durori::program_paths_in(std::string(folder) + "/");
    options.tray_available = [] { return false; };
    options.run_modal = [](QDialog&) {};
    durori::MainWindow window(options);
    window.resize(1280, 720);
    window.show();
    const auto start_limit = Clock::now() + std::chrono::seconds(5);
    while (window.runtime().endpoint().scan_step.load() < 6 && Clock::now() < start_limit) {
      run_events_for(std::chrono::milliseconds(20));
    }
    const uint16_t port = window.runtime().endpoint().port.load();
    if (port == 0) {
      std::fprintf(stderr, "gui_stall_bench: the tool did not bind its port\n");
      status = 1;
    } else {
      const long hwm_empty = vm_hwm_kib();  // the main window shown, no phones
      StallProbe probe;

      probe.start();
      run_events_for(std::chrono::seconds(3));
      probe.stop();
      const double idle_stall = probe.longest_stall_ms();
      const long idle_firings = probe.firings();

      // The list fills first: every phone announces once (at the flood's
      // rate), until the window shows 1,024 rows.
      std::atomic<bool> running{true};
      const long fill_count = std::min(g_phones, durori::kListRowCap);
      probe.start();
      std::thread filler([&] { flood(port, running, 0, fill_count); });
      const auto fill_limit = Clock::now() + std::chrono::seconds(10);
      while (window.device_model()->rowCount() < fill_count && Clock::now() < fill_limit) {
        run_events_for(std::chrono::milliseconds(10));
      }
      filler.join();
      run_events_for(std::chrono::milliseconds(300));
      probe.stop();
      const double fill_stall = probe.longest_stall_ms();

      long sent = 0;
      probe.start();
      const auto flood_start = Clock::now();
      std::thread sender([&] {
        sent = flood(port, running, fill_count, static_cast<long>(g_datagrams_per_second) * kFloodSeconds);
      });
      run_events_for(std::chrono::seconds(kFloodSeconds));
      running = false;
      sender.join();
      run_events_for(std::chrono::milliseconds(300));
      probe.stop();
      const double flood_seconds = std::chrono::duration<double>(Clock::now() - flood_start).count();
      window.device_model()->sync();
      // What one frame of the full device list costs, repainted at once.
      QElapsedTimer paint_clock;
      paint_clock.start();
      constexpr int kRepaints = 20;
      for (int i = 0; i < kRepaints; ++i) window.device_view()->viewport()->repaint();
      const double repaint_ms = static_cast<double>(paint_clock.nsecsElapsed()) / 1e6 / kRepaints;

      const long hwm_flood = vm_hwm_kib();
      const double flood_stall = probe.longest_stall_ms();
      const long flood_firings = probe.firings();
      const long flood_over_20 = probe.stalls_over_20();
      const long flood_over_50 = probe.stalls_over_50();
      const long flood_replays = window.device_model()->replay_count();
      const unsigned long long flood_handled = window.runtime().receiver().datagrams_handled();

      // Typing into the find bar: each query matches every row again; the
      // first hides most rows, the next shows them all, and so on.
      window.open_find_bar();
      run_events_for(std::chrono::milliseconds(100));
      QElapsedTimer typing_clock;
      double longest_query_ms = 0;
      const char* const kQueries[] = {"desk-1", "", "10.231.2.", "", "T46", "", "0a1b2c0001", "desk-1"};
      for (const char* query : kQueries) {
        typing_clock.start();
        window.find_bar()->query_field()->setText(QString::fromLatin1(query));
        QCoreApplication::processEvents();  // the relayout and repaint it causes
        longest_query_ms = std::max(longest_query_ms, static_cast<double>(typing_clock.nsecsElapsed()) / 1e6);
      }
      const int filtered_rows = window.device_filter()->shown_count();
      // What matching every row again costs (each replay does it), and a
      // full repaint of the filtered list.
      QElapsedTimer apply_clock;
      apply_clock.start();
      for (int i = 0; i < kRepaints; ++i) window.device_filter()->apply();
      const double apply_ms = static_cast<double>(apply_clock.nsecsElapsed()) / 1e6 / kRepaints;
      apply_clock.start();
      for (int i = 0; i < kRepaints; ++i) window.device_view()->viewport()->repaint();
      const double filtered_repaint_ms = static_cast<double>(apply_clock.nsecsElapsed()) / 1e6 / kRepaints;

      // The flood again, the bar open with "desk-1".
      long filtered_sent = 0;
      probe.start();
      running = true;
      std::thread filtered_sender([&] {
        filtered_sent = flood(port, running, fill_count + sent,
                              static_cast<long>(g_datagrams_per_second) * kFloodSeconds);
      });
      run_events_for(std::chrono::seconds(kFloodSeconds));
      running = false;
      filtered_sender.join();
      run_events_for(std::chrono::milliseconds(300));
      probe.stop();
      const double filtered_stall = probe.longest_stall_ms();
      const long filtered_over_20 = probe.stalls_over_20();

      char flood_label[64];
      std::snprintf(flood_label, sizeof flood_label, "%d announcements/s for %d s: longest stall",
                    g_datagrams_per_second, kFloodSeconds);
      std::printf("gui_stall_bench: event-loop stalls of the main window, 10 ms probe timer\n");
      std::printf("  %-46s %8.1f ms  (%ld probe firings)\n", "baseline, idle 3 s: longest stall", idle_stall,
                  idle_firings);
      std::printf("  %-46s %8.1f ms\n", "filling the list, 1,024 new rows: longest stall", fill_stall);
      std::printf("  %-46s %8.1f ms  (%ld probe firings)\n", flood_label, flood_stall, flood_firings);
      std::printf("  %-46s %8ld\n", "  stalls over 20 ms", flood_over_20);
      std::printf("  %-46s %8ld\n", "  stalls over 50 ms", flood_over_50);
      std::printf("  %-46s %8ld in %.1f s, from %d phones\n", "datagrams sent in the flood", sent, flood_seconds,
                  g_phones);
      std::printf("  %-46s %8llu (fill and flood)\n", "datagrams handled by the tool",
                  flood_handled);
      std::printf("  %-46s %8d (table %d)\n", "device rows shown", window.device_model()->rowCount(),
                  window.runtime().devices().list().row_count());
      std::printf("  %-46s %8ld\n", "device list replays", flood_replays);
      std::printf("  %-46s %8.1f ms\n", "one full repaint of the device list", repaint_ms);
      std::printf("  %-46s %8ld KiB\n", "peak memory (VmHWM), empty main window", hwm_empty);
      std::printf("  %-46s %8ld KiB\n", "peak memory (VmHWM), after the flood", hwm_flood);
      std::printf("find bar open, query \"desk-1\" (%d of %d rows shown):\n", filtered_rows,
                  window.device_model()->rowCount());
      std::printf("  %-46s %8.1f ms\n", "baseline, idle 3 s: longest stall", idle_stall);
      std::printf("  %-46s %8.1f ms  (%ld sent)\n", "same flood, filtered: longest stall", filtered_stall,
                  filtered_sent);
      std::printf("  %-46s %8ld\n", "  stalls over 20 ms", filtered_over_20);
      std::printf("  %-46s %8.2f ms\n", "matching 1,024 rows again (every replay)", apply_ms);
      std::printf("  %-46s %8.1f ms\n", "one full repaint of the filtered list", filtered_repaint_ms);
      std::printf("  %-46s %8.1f ms\n", "typing a query over 1,024 rows: longest", longest_query_ms);
      std::printf("  goal: longest stall under %.0f ms -> %s (unfiltered), %s (filtered)\n", kGoalStallMs,
                  flood_stall < kGoalStallMs ? "met" : "NOT met", filtered_stall < kGoalStallMs ? "met" : "NOT met");
    }
    window.close();
  }
  std::filesystem::remove_all(folder);
  return status;
}

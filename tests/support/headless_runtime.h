// A Runtime run without windows for end-to-end tests: its own program
// directory (INI file, firmware folder, log files) in a temporary folder,
// and a thread that ticks the schedule every 100 ms like the window timer.
#pragma once

#include "base/program_paths.h"
#include "engine/runtime.h"
#include "test_support.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace durori::testing {

// True inside a private network namespace made by scripts/netns-run.
bool inside_private_network();

// Skips the current test unless it runs inside a private network namespace:
// socket tests never run on the shared network.
#define DURORI_REQUIRE_PRIVATE_NETWORK()                                            \
  do {                                                                              \
    if (!::durori::testing::inside_private_network())                               \
      GTEST_SKIP() << "needs a private network namespace (run via scripts/netns-run)"; \
  } while (0)

// Polls pred every 10 ms until it holds or the time is up; returns its last value.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit);

// The Runtime settings of a program directory: its INI file and firmware folder.
RuntimeConfig runtime_config(const ProgramPaths& paths, bool debug_mode = false);

class HeadlessRuntime {
 public:
  // ini_lines are written into the INI file before the runtime starts.
  explicit HeadlessRuntime(const std::string& ini_text = "", bool debug_mode = false);
  ~HeadlessRuntime();

  // The runtime, for what is safe from any thread (the tables, the
  // endpoint's counters) and for calls made while the ticker is stopped.
  Runtime& runtime() { return *runtime_; }

  // The runtime held against the ticking thread for one full expression:
  // lab.held()->start_scan(). The window makes every call of its Runtime on
  // the one thread that also ticks it; a test that calls it while the ticker
  // runs takes turns with the ticks this way.
  class Held {
   public:
    Held(std::mutex& turn, Runtime& runtime) : lock_(turn), runtime_(&runtime) {}
    Runtime* operator->() const { return runtime_; }

   private:
    std::unique_lock<std::mutex> lock_;
    Runtime* runtime_;
  };
  Held held() { return Held(turn_, *runtime_); }
  const TempDir& dir() const { return dir_; }
  const ProgramPaths& paths() const { return paths_; }
  std::string ini_path() const;
  std::string firmware_dir() const;

  // Starts ticking every 100 ms on a thread of its own.
  void start_ticking();
  // Stops ticking, then stops the workers (the window's shutdown order).
  void stop();

  // Waits for the start-up sequence and the first scan's end.
  bool wait_started(std::chrono::milliseconds limit = std::chrono::seconds(5));

 private:
  TempDir dir_;
  ProgramPaths paths_;
  std::unique_ptr<Runtime> runtime_;
  std::thread ticker_;
  std::atomic<bool> ticking_{false};
  std::mutex turn_;  // held by each tick and by each held() call
  bool stopped_ = false;
};

}  // namespace durori::testing

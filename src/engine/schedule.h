// The 100 ms schedule that starts the system step by step and then drives
// its periodic work. The first six ticks each do one start-up step (show the
// local address, start the receive worker, start the transmit worker,
// nothing, fill the firmware list, nothing); from then on every tick
// refreshes the clock every eleventh time, advances the scan, counts down
// the tray restore and counts down the statistics countdown, recomputing
// the device totals when it steps to 1.
//
// A tick that arrives while one is still being handled is dropped, not
// queued. Qt-free: the GUI calls tick() from its timer, tests call it
// directly. tick() runs on one thread at a time (the GUI thread).
#pragma once

#include <atomic>
#include <functional>

namespace durori {

class Schedule {
 public:
  // What each step does; any of them may be empty.
  struct Steps {
    std::function<void()> show_local_address;     // start-up stage 0
    std::function<void()> start_receive_worker;   // stage 1
    std::function<void()> start_transmit_worker;  // stage 2
    std::function<void()> first_firmware_scan;    // stage 4
    std::function<void()> refresh_clock;          // every 11th tick from then on
    std::function<void()> scan_tick;              // every tick
    std::function<void()> restore_window;         // when the restore countdown reaches 0
    std::function<void()> refresh_totals;         // when the statistics countdown steps to 1
  };

  static constexpr int kStartupStages = 6;
  static constexpr int kClockPeriod = 10;         // the clock refreshes when the counter passes this
  static constexpr int kRestoreTicks = 4;

  Schedule(Steps steps, std::atomic<int>& statistics_countdown);

  void tick();

  // Command 130 (tray "Restore", double-click on the tray icon).
  void request_restore() { restore_countdown_.store(kRestoreTicks); }

  int startup_stage() const { return stage_.load(); }
  bool started() const { return stage_.load() >= kStartupStages; }
  int restore_countdown() const { return restore_countdown_.load(); }
  // Ticks handled and dropped, for tests.
  long ticks_handled() const { return handled_.load(); }
  long ticks_dropped() const { return dropped_.load(); }

 private:
  void run(const std::function<void()>& step) {
    if (step) step();
  }

  Steps steps_;
  std::atomic<int>& statistics_countdown_;
  std::atomic<bool> busy_{false};
  std::atomic<int> stage_{0};
  int clock_counter_ = 0;
  std::atomic<int> restore_countdown_{0};
  std::atomic<long> handled_{0};
  std::atomic<long> dropped_{0};
};

}  // namespace durori

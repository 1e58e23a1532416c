/*
 * Runs one tick at a time: a busy flag turns an overlapping tick into a counted drop, the first
 * six ticks walk the start-up stages, and later ticks run the periodic steps.
 */
#include "engine/schedule.h"

#include <utility>

namespace durori {

Schedule::Schedule(Steps steps, std::atomic<int>& statistics_countdown)
    : steps_(std::move(steps)), statistics_countdown_(statistics_countdown) {}

void Schedule::tick() {
  if (busy_.exchange(true)) {
    dropped_.fetch_add(1);
    return;
  }
  handled_.fetch_add(1);

  int stage = stage_.load();
  // Stages 3 and 5 fall through to default and only advance the stage.
  if (stage < kStartupStages) {
    switch (stage) {
      case 0: run(steps_.show_local_address); break;
      case 1: run(steps_.start_receive_worker); break;
      case 2: run(steps_.start_transmit_worker); break;
      case 4: run(steps_.first_firmware_scan); break;
      default: break;
    }
    stage_.store(stage + 1);
  } else {
    // The counter must pass 10, so it counts 1 to 11 and the clock refreshes every eleventh tick.
    if (++clock_counter_ > kClockPeriod) {
      clock_counter_ = 0;
      run(steps_.refresh_clock);
    }
    run(steps_.scan_tick);

    int restore = restore_countdown_.load();
    if (restore != 0) {
      restore_countdown_.store(restore - 1);
      if (restore - 1 == 0) run(steps_.restore_window);
    }

    // The countdown is armed from the receive thread at any moment: step it
    // down only from a value that is still current.
    int countdown = statistics_countdown_.load();
    while (countdown != 0 && !statistics_countdown_.compare_exchange_weak(countdown, countdown - 1)) {
    }
    // Armed at 3: a tick reads 3 and stores 2, no refresh; the next reads 2, stores 1 and
    // refreshes. At 0 the loop exits with countdown 0, so nothing runs.
    if (countdown - 1 == 1) run(steps_.refresh_totals);
  }
  busy_.store(false);
}

}  // namespace durori

/*
 * Checks the Schedule that a periodic tick drives. Its first ticks start the program one step at a
 * time; afterwards each tick scans, with a clock refresh every 11th tick. Countdowns fire the
 * window restore and the totals refresh. Recorder hands the Schedule steps that only write their
 * names, so each test compares the names one tick produced. A last test shows that a tick entered
 * from inside a step is dropped and counted.
 */
#include "engine/schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace durori {
namespace {

// The members are declared in the order the Schedule needs: events and countdown are built before
// schedule, which is initialised from steps() and countdown.
struct Recorder {
  std::vector<std::string> events;
  std::atomic<int> countdown{0};
  Schedule schedule{steps(), countdown};

  Schedule::Steps steps() {
    Schedule::Steps s;
    // Each step is a closure that appends its name to events.
    auto note = [this](const char* what) { return [this, what] { events.push_back(what); }; };
    s.show_local_address = note("address");
    s.start_receive_worker = note("rx");
    s.start_transmit_worker = note("tx");
    s.first_firmware_scan = note("firmware");
    s.refresh_clock = note("clock");
    s.scan_tick = note("scan");
    s.restore_window = note("restore");
    s.refresh_totals = note("totals");
    return s;
  }
  // Events of tick number n (1-based) alone.
  std::vector<std::string> tick() {
    events.clear();
    schedule.tick();
    // Drops "clock" so that the countdown test does not have to track the 11-tick refresh.
    if (ignore_clock) std::erase(events, std::string("clock"));
    return events;
  }
  bool ignore_clock = false;
};

using Events = std::vector<std::string>;

TEST(Schedule, StartsStepByStepThenRunsThePeriodicWork) {
  Recorder r;
  EXPECT_EQ(r.tick(), Events{"address"});
  EXPECT_EQ(r.tick(), Events{"rx"});
  EXPECT_EQ(r.tick(), Events{"tx"});
  // Ticks 4 and 6 of the start-up run no step.
  EXPECT_EQ(r.tick(), Events{});
  EXPECT_EQ(r.tick(), Events{"firmware"});
  EXPECT_EQ(r.tick(), Events{});
  EXPECT_TRUE(r.schedule.started());
  // Ticks 7 to 16 only scan; the clock first refreshes at tick 17, then every 11th.
  for (int tick = 7; tick <= 16; ++tick) EXPECT_EQ(r.tick(), Events{"scan"}) << tick;
  EXPECT_EQ(r.tick(), (Events{"clock", "scan"}));
  for (int tick = 18; tick <= 27; ++tick) EXPECT_EQ(r.tick(), Events{"scan"}) << tick;
  // Tick 28, eleven ticks after tick 17.
  EXPECT_EQ(r.tick(), (Events{"clock", "scan"}));
}

TEST(Schedule, CountdownsForRestoreAndTotals) {
  Recorder r;
  r.ignore_clock = true;
  for (int i = 0; i < 6; ++i) r.tick();

  r.schedule.request_restore();
  EXPECT_EQ(r.tick(), Events{"scan"});
  EXPECT_EQ(r.tick(), Events{"scan"});
  EXPECT_EQ(r.tick(), Events{"scan"});
  EXPECT_EQ(r.tick(), (Events{"scan", "restore"}));  // four ticks after "Restore"
  EXPECT_EQ(r.tick(), Events{"scan"});

  // The countdown falls by one per tick, and totals fire when it reaches 1: 5, 4, 3, 2, then 1 on
  // the fourth tick.
  r.countdown = 5;  // armed by an announcement or a Clear
  EXPECT_EQ(r.tick(), Events{"scan"});
  EXPECT_EQ(r.tick(), Events{"scan"});
  EXPECT_EQ(r.tick(), Events{"scan"});
  EXPECT_EQ(r.tick(), (Events{"scan", "totals"}));  // steps to 1: four ticks after arming
  EXPECT_EQ(r.countdown.load(), 1);
  // From 1 it falls to 0 without firing again.
  EXPECT_EQ(r.tick(), Events{"scan"});
  EXPECT_EQ(r.countdown.load(), 0);
  EXPECT_EQ(r.tick(), Events{"scan"});
}

TEST(Schedule, ATickDuringATickIsDropped) {
  std::atomic<int> countdown{0};
  Schedule* self = nullptr;
  int address_calls = 0;
  Schedule::Steps steps;
  steps.show_local_address = [&] {
    ++address_calls;
    self->tick();  // re-entered, as a nested event loop would
  };
  Schedule schedule(steps, countdown);
  self = &schedule;
  schedule.tick();
  EXPECT_EQ(address_calls, 1);
  // Only the first start-up step ran, and the nested tick was counted as dropped rather than run.
  EXPECT_EQ(schedule.startup_stage(), 1);
  EXPECT_EQ(schedule.ticks_dropped(), 1);
}

}  // namespace
}  // namespace durori

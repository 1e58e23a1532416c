// The termination signals reach the program as readable events, never as
// an ended process: once blocked, SIGTERM, SIGINT and SIGHUP wait until the
// descriptor is read, one at a time, also when they came before it was
// opened. The signals are sent to this thread only (raise), so a thread of
// another test in this process cannot be ended by them.
#include "platform/termination_signals.h"

#include <gtest/gtest.h>

#ifdef _WIN32
TEST(TerminationSignals, ArriveAsReadableEventsOneAtATime) {
  GTEST_SKIP() << "POSIX signals; on Windows a console program's stop requests come through console.h";
}
#else
#include <csignal>
#include <poll.h>

namespace durori {
namespace {

bool readable(int descriptor) {
  pollfd p{descriptor, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

TEST(TerminationSignals, ArriveAsReadableEventsOneAtATime) {
  ASSERT_TRUE(block_termination_signals());
  ASSERT_EQ(std::raise(SIGTERM), 0);  // before the descriptor exists: kept pending

  TerminationSignals signals = TerminationSignals::open();
  ASSERT_TRUE(signals.is_open());
  EXPECT_TRUE(readable(signals.descriptor()));
  EXPECT_EQ(signals.take(), SIGTERM);
  EXPECT_FALSE(readable(signals.descriptor()));
  EXPECT_EQ(signals.take(), 0);  // never blocks

  for (const int number : {SIGINT, SIGHUP, SIGTERM}) {
    ASSERT_EQ(std::raise(number), 0);
    EXPECT_TRUE(readable(signals.descriptor()));
    EXPECT_EQ(signals.take(), number);
  }
  EXPECT_EQ(signals.take(), 0);

  TerminationSignals moved = std::move(signals);
  EXPECT_FALSE(signals.is_open());
  EXPECT_TRUE(moved.is_open());
}

}  // namespace
}  // namespace durori
#endif

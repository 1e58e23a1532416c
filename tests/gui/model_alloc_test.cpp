// With the window's list models attached, the thread that changes the
// tables (announcements, acknowledgements with their log entries, chunk
// requests) allocates nothing once the lists are full and the models have
// replayed: each model is woken through its wake signal, at most once per
// replay, and takes the journal into a batch it keeps.
#include "gui/list_table_model.h"
#include "gui_test_support.h"
#include "log/event_log.h"
#include "protocol/device_columns.h"
#include "receive_path_fixture.h"

#include "allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace durori {
namespace {

using namespace std::chrono_literals;

// The receive thread hands over after every chunk of datagrams and waits
// until the models have been woken and have replayed it, so the replays
// come at the same points in every run.
TEST(ListTableModelAllocations, TheReceiveThreadAllocatesNothingOnceTheModelsHaveReplayed) {
  constexpr size_t kPerReplay = 200;
  testing::ReceivePathFixture path;
  ListTableModel device_model(path.devices().list(), device_list_columns(), {true, kColMac});
  ListTableModel log_model(event_log().list(), log_list_columns(), {});
  const size_t total = path.datagrams().size();
  const size_t half = total / 2;
  const size_t replays = (total + kPerReplay - 1) / kPerReplay;
  std::atomic<size_t> handed_over{0};
  std::atomic<size_t> replayed{0};
  std::atomic<bool> abandoned{false};
  long measured_allocations = -1;

  std::thread receive([&] {
    long before = 0;
    for (size_t k = 0; k < replays && !abandoned.load(); ++k) {
      const size_t from = k * kPerReplay;
      if (from == half) before = testing::allocations_on_this_thread();
      path.handle(from, std::min(from + kPerReplay, total));
      handed_over.store(k + 1);
      while (replayed.load() < k + 1 && !abandoned.load()) std::this_thread::yield();
    }
    measured_allocations = testing::allocations_on_this_thread() - before;
  });
  long wakes_at_half[2] = {0, 0};
  for (size_t k = 0; k < replays; ++k) {
    const long device_wakes = device_model.wake_count();
    const long log_wakes = log_model.wake_count();
    const bool woken = testing::run_events_until(
        [&] {
          return handed_over.load() >= k + 1 && device_model.wake_count() > device_wakes &&
                 log_model.wake_count() > log_wakes;
        },
        5s);
    if (!woken) {
      abandoned = true;
      ADD_FAILURE() << "the models were not woken for chunk " << k;
      break;
    }
    device_model.sync();  // what a deferred replay would do a moment later
    log_model.sync();
    if ((k + 1) * kPerReplay == half) {
      wakes_at_half[0] = device_model.wake_count();
      wakes_at_half[1] = log_model.wake_count();
    }
    replayed.store(k + 1);
  }
  receive.join();

  EXPECT_EQ(measured_allocations, 0) << "allocations on the receive thread";
  const long measured = static_cast<long>(replays - half / kPerReplay);
  EXPECT_EQ(device_model.wake_count() - wakes_at_half[0], measured) << "one wake-up per replay";
  EXPECT_EQ(log_model.wake_count() - wakes_at_half[1], measured);
  ASSERT_EQ(device_model.rowCount(), kListRowCap);
  EXPECT_EQ(device_model.cell(kListRowCap - 1, kColMac), path.devices().list().cell_text(kListRowCap - 1, kColMac));
}

}  // namespace
}  // namespace durori

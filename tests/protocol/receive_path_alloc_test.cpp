// The receive path allocates nothing once the lists are full: announcements
// from known and new phones (a new one at the cap pushes row 0 out),
// acknowledgements with their log entries, chunk requests and junk all run
// on the rows and buffers that are already there; with the window's models
// attached too, once they have replayed the tables' journals.
#include "log/event_log.h"
#include "receive_path_fixture.h"

#include "allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace durori {
namespace {

class ReceivePath : public ::testing::Test {
 protected:
  void handle(size_t from, size_t to) { path_.handle(from, to); }

  testing::ReceivePathFixture path_;  // first: the references below point into it
  DeviceTable& devices_ = path_.devices();
  const std::vector<std::string>& datagrams_ = path_.datagrams();
};

TEST_F(ReceivePath, AllocatesNothingOnceTheListsAreFull) {
  // Warm up: two rounds fill both lists past their caps.
  size_t half = datagrams_.size() / 2;
  handle(0, half);
  ASSERT_EQ(devices_.list().row_count(), kListRowCap);
  ASSERT_EQ(event_log().list().row_count(), kListRowCap);

  long before = testing::allocations_so_far();
  handle(half, datagrams_.size());
  EXPECT_EQ(testing::allocations_so_far() - before, 0) << "allocations on the receive path";
  EXPECT_EQ(devices_.list().row_count(), kListRowCap);
  EXPECT_NE(devices_.find_row("AB0000001499"), -1);
}

// What the window's list model does with a table, without Qt: woken from
// the thread that changed the table, it takes the journal into a batch it
// keeps and replays it into its own copy of the rows, on its own thread.
class ModelStandIn {
 public:
  explicit ModelStandIn(ListTable& table) : table_(table) {
    table_.set_observer([this] { wakes_.fetch_add(1, std::memory_order_relaxed); });
    replay();
  }
  ~ModelStandIn() { table_.set_observer({}); }

  long wakes() const { return wakes_.load(); }
  const std::vector<ListRowSnapshot>& rows() const { return rows_; }

  void replay() {
    table_.take_changes(batch_);
    if (batch_.reset) {
      rows_ = batch_.snapshot;
      return;
    }
    for (const ListChange& c : batch_.changes) {
      switch (c.kind) {
        case ListChangeKind::RowInserted:
          rows_.insert(rows_.begin() + c.row, {std::vector<std::string>(static_cast<size_t>(table_.column_count())), false});
          break;
        case ListChangeKind::RowRemoved: rows_.erase(rows_.begin() + c.row); break;
        case ListChangeKind::CellSet: rows_[static_cast<size_t>(c.row)].cells[static_cast<size_t>(c.column)] = batch_.text(c); break;
        case ListChangeKind::CheckSet: rows_[static_cast<size_t>(c.row)].checked = c.checked; break;
        case ListChangeKind::Cleared: rows_.clear(); break;
        case ListChangeKind::Reordered: {
          std::vector<ListRowSnapshot> sorted;
          for (int from : batch_.order(c)) sorted.push_back(rows_[static_cast<size_t>(from)]);
          rows_.swap(sorted);
          break;
        }
      }
    }
  }

 private:
  ListTable& table_;
  ListChangeBatch batch_;
  std::vector<ListRowSnapshot> rows_;
  std::atomic<long> wakes_{0};
};

// The receive thread hands over after every few datagrams and waits until
// the stand-ins have replayed, so the replays come at the same points in
// every run; its own allocations are counted, the stand-ins' are not.
TEST_F(ReceivePath, AllocatesNothingWithTheWindowsModelsAttached) {
  constexpr size_t kPerReplay = 32;
  ModelStandIn device_model(devices_.list());
  ModelStandIn log_model(event_log().list());
  const size_t half = datagrams_.size() / 2;
  const size_t replays = (datagrams_.size() + kPerReplay - 1) / kPerReplay;
  std::atomic<size_t> handed_over{0};
  std::atomic<size_t> replayed{0};
  long measured_allocations = -1;
  long wakes_at_half[2] = {0, 0};

  std::thread receive([&] {
    long before = 0;
    for (size_t k = 0; k < replays; ++k) {
      const size_t from = k * kPerReplay;
      if (from == half) {
        before = testing::allocations_on_this_thread();
        wakes_at_half[0] = device_model.wakes();
        wakes_at_half[1] = log_model.wakes();
      }
      handle(from, std::min(from + kPerReplay, datagrams_.size()));
      handed_over.store(k + 1);
      while (replayed.load() < k + 1) std::this_thread::yield();
    }
    measured_allocations = testing::allocations_on_this_thread() - before;
  });
  for (size_t k = 0; k < replays; ++k) {
    while (handed_over.load() < k + 1) std::this_thread::yield();
    device_model.replay();
    log_model.replay();
    replayed.store(k + 1);
  }
  receive.join();

  EXPECT_EQ(measured_allocations, 0) << "allocations on the receive thread";
  // At most one wake-up per table and replay.
  const long measured_replays = static_cast<long>(replays - half / kPerReplay);
  EXPECT_LE(device_model.wakes() - wakes_at_half[0], measured_replays);
  EXPECT_LE(log_model.wakes() - wakes_at_half[1], measured_replays);
  EXPECT_GT(device_model.wakes() - wakes_at_half[0], 0);
  // The stand-ins' copies are the tables.
  const std::vector<ListRowSnapshot> rows = devices_.list().snapshot();
  ASSERT_EQ(device_model.rows().size(), rows.size());
  for (size_t r = 0; r < rows.size(); ++r) ASSERT_EQ(device_model.rows()[r].cells, rows[r].cells) << r;
  EXPECT_EQ(log_model.rows().size(), static_cast<size_t>(kListRowCap));
}

}  // namespace
}  // namespace durori

#include "base/list_table.h"

#include "allocation_counter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace durori {
namespace {

TEST(ListTable, TheRowCapDropsTheOldestRow) {
  ListTable t(4);
  for (int i = 0; i < kListRowCap; ++i) {
    int row = t.add_row();
    ASSERT_EQ(row, i);
    t.set_cell(row, 2, "entry " + std::to_string(i));
  }
  int row = t.add_row();  // the 1025th
  EXPECT_EQ(row, kListRowCap - 1);
  t.set_cell(row, 2, "entry 1024");
  EXPECT_EQ(t.row_count(), kListRowCap);
  EXPECT_EQ(t.cell_text(0, 2), "entry 1");
  EXPECT_EQ(t.cell_text(kListRowCap - 1, 2), "entry 1024");
  EXPECT_FALSE(t.is_checked(kListRowCap - 1));
}

TEST(ListTable, CellReads) {
  ListTable t(3);
  t.add_row();
  t.set_cell(0, 1, std::string(100, 'x'));
  char buf[kCellBufferSize];
  EXPECT_EQ(t.get_cell(0, 1, buf), 63);
  EXPECT_EQ(std::string(buf), std::string(63, 'x'));
  EXPECT_EQ(t.get_cell(0, 2, buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(t.get_cell(1, 1, buf), -1);  // row index equal to the row count
  EXPECT_EQ(t.get_cell(-1, 1, buf), -1);
  t.set_cell(5, 1, "ignored");  // no such row
  t.set_cell(0, 9, "ignored");  // no such column
  EXPECT_EQ(t.row_count(), 1);
}

// The journal, replayed the way a GUI model does, always ends at what the
// table holds, whatever the mix of operations.
TEST(ListTable, ReplayingTheJournalReproducesTheTable) {
  ListTable t(3, 8);
  int wakes = 0;
  t.set_observer([&] { ++wakes; });

  ListChangeBatch first = t.take_changes();
  ASSERT_TRUE(first.reset);
  std::vector<ListRowSnapshot> view = first.snapshot;

  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    int before = wakes;
    for (int step = 0; step < 10; ++step) {
      int n = t.row_count();
      switch (rng() % 7) {
        case 0: case 1: t.add_row(); break;
        case 2: if (n) t.set_cell(static_cast<int>(rng() % n), static_cast<int>(rng() % 3), std::to_string(rng() % 100)); break;
        case 3: if (n) t.set_check(static_cast<int>(rng() % n), rng() % 2); break;
        case 4: if (n) t.delete_row(static_cast<int>(rng() % n)); break;
        case 5: if (rng() % 8 == 0) t.clear(); break;
        case 6:
          t.locked([&](ListRows& r) {
            std::vector<int> order(static_cast<size_t>(r.row_count()));
            for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(order.size() - 1 - i);
            r.reorder(order);
          });
          break;
      }
    }
    EXPECT_LE(wakes - before, 1) << "one wake-up per take";
    ListChangeBatch batch = t.take_changes();
    ASSERT_FALSE(batch.reset);
    for (const ListChange& c : batch.changes) {
      switch (c.kind) {
        case ListChangeKind::RowInserted: view.insert(view.begin() + c.row, {std::vector<std::string>(3), false}); break;
        case ListChangeKind::RowRemoved: view.erase(view.begin() + c.row); break;
        case ListChangeKind::CellSet: view[static_cast<size_t>(c.row)].cells[static_cast<size_t>(c.column)] = c.text; break;
        case ListChangeKind::CheckSet: view[static_cast<size_t>(c.row)].checked = c.checked; break;
        case ListChangeKind::Cleared: view.clear(); break;
        case ListChangeKind::Reordered: {
          std::vector<ListRowSnapshot> sorted;
          for (int from : c.order) sorted.push_back(view[static_cast<size_t>(from)]);
          view = sorted;
          break;
        }
      }
    }
    std::vector<ListRowSnapshot> actual = t.snapshot();
    ASSERT_EQ(view.size(), actual.size());
    for (size_t i = 0; i < view.size(); ++i) {
      EXPECT_EQ(view[i].cells, actual[i].cells);
      EXPECT_EQ(view[i].checked, actual[i].checked);
    }
  }
}

TEST(ListTable, AnOverflowingJournalBecomesAReset) {
  ListTable t(2);
  t.set_observer([] {});
  t.take_changes();
  t.add_row();
  for (size_t i = 0; i <= ListTable::kJournalLimit; ++i) t.set_cell(0, 1, std::to_string(i));
  ListChangeBatch batch = t.take_changes();
  EXPECT_TRUE(batch.reset);
  ASSERT_EQ(batch.snapshot.size(), 1u);
  EXPECT_EQ(batch.snapshot[0].cells[1], std::to_string(ListTable::kJournalLimit));
  EXPECT_TRUE(batch.changes.empty());
}

TEST(ListTable, AFullTableReusesItsRows) {
  ListTable t(4);
  auto fill = [&](int i) {
    t.locked([&](ListRows& r) {
      int row = r.add_row();
      r.set_cell(row, 1, "20/10/26 13:28:05");
      r.set_cell(row, 2, "a message text long enough to leave the small-string room " + std::to_string(i % 10));
    });
  };
  for (int i = 0; i < kListRowCap + 10; ++i) fill(i);
  std::string text = "a message text long enough to leave the small-string room 0";
  long before = testing::allocations_so_far();
  for (int i = 0; i < 5000; ++i) {
    t.locked([&](ListRows& r) {
      int row = r.add_row();
      r.set_cell(row, 1, "20/10/26 13:28:05");
      r.set_cell(row, 2, text);
    });
  }
  EXPECT_EQ(testing::allocations_so_far() - before, 0);
  EXPECT_EQ(t.row_count(), kListRowCap);
}

}  // namespace
}  // namespace durori

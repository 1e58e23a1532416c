/*
 * Exercises ListTable's row cap, bounded cell reads, change journal, key index, storage reuse and
 * lock ownership. A taker calls take_changes. The first take after set_observer returns a reset
 * carrying a full snapshot, and later takes return ordered changes that a copy of the rows replays
 * to reach the table's state. The observer is woken at most once between takes. When the journal
 * grows past kJournalLimit, the next take falls back to a reset.
 */
#include "base/list_table.h"

#include "allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>

namespace durori {
namespace {

TEST(ListTable, TheRowCapDropsTheOldestRow) {
  ListTable t(4);
  // Fills the table exactly to kListRowCap; each add_row so far returns the next index.
  for (int i = 0; i < kListRowCap; ++i) {
    int row = t.add_row();
    ASSERT_EQ(row, i);
    t.set_cell(row, 2, "entry " + std::to_string(i));
  }
  // At the cap, add_row drops row 0 and appends, so the new row takes the last index and every
  // earlier row shifts down by one.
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
  // A 100-character cell comes back cut to 63 characters plus its terminator; the return value is
  // the length copied, 0 for an empty cell and -1 for a row out of range.
  EXPECT_EQ(t.get_cell(0, 1, buf), 63);
  EXPECT_EQ(std::string(buf), std::string(63, 'x'));
  EXPECT_EQ(t.get_cell(0, 2, buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(t.get_cell(1, 1, buf), -1);  // row index equal to the row count
  EXPECT_EQ(t.get_cell(-1, 1, buf), -1);
  // Writes out of range are ignored and create no rows.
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

  // This first take after the observer is set is a reset, and its snapshot seeds the replayed
  // view.
  ListChangeBatch first = t.take_changes();
  ASSERT_TRUE(first.reset);
  std::vector<ListRowSnapshot> view = first.snapshot;

  // A fixed seed makes the random mix of operations repeat identically on every run.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    int before = wakes;
    for (int step = 0; step < 10; ++step) {
      int n = t.row_count();
      // add_row is drawn twice as often as the others, and clear runs on only one in eight of its
      // draws, so the table tends to grow.
      switch (rng() % 7) {
        case 0: case 1: t.add_row(); break;
        case 2: if (n) t.set_cell(static_cast<int>(rng() % n), static_cast<int>(rng() % 3), std::to_string(rng() % 100)); break;
        case 3: if (n) t.set_check(static_cast<int>(rng() % n), rng() % 2); break;
        case 4: if (n) t.delete_row(static_cast<int>(rng() % n)); break;
        case 5: if (rng() % 8 == 0) t.clear(); break;
        case 6:
          // reorder with a reversed index list inverts the rows while the lock is held.
          t.locked([&](ListRows& r) {
            std::vector<int> order(static_cast<size_t>(r.row_count()));
            for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(order.size() - 1 - i);
            r.reorder(order);
          });
          break;
      }
    }
    // Ten steps may produce many changes, but the observer fires at most once before the next
    // take.
    EXPECT_LE(wakes - before, 1) << "one wake-up per take";
    ListChangeBatch batch = t.take_changes();
    // Ten steps never reach the journal limit, so every batch after the first is incremental.
    ASSERT_FALSE(batch.reset);
    for (const ListChange& c : batch.changes) {
      switch (c.kind) {
        // A replayed insert adds three empty cells, unchecked, at c.row, matching what add_row
        // creates.
        case ListChangeKind::RowInserted: view.insert(view.begin() + c.row, {std::vector<std::string>(3), false}); break;
        case ListChangeKind::RowRemoved: view.erase(view.begin() + c.row); break;
        case ListChangeKind::CellSet: view[static_cast<size_t>(c.row)].cells[static_cast<size_t>(c.column)] = batch.text(c); break;
        case ListChangeKind::CheckSet: view[static_cast<size_t>(c.row)].checked = c.checked; break;
        case ListChangeKind::Cleared: view.clear(); break;
        case ListChangeKind::Reordered: {
          std::vector<ListRowSnapshot> sorted;
          // order(c)[i] is the old index of the row that moves to position i; reversing three rows
          // gives {2,1,0}.
          for (int from : batch.order(c)) sorted.push_back(view[static_cast<size_t>(from)]);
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
  // The loop runs kJournalLimit + 1 times (i = 0 to kJournalLimit), one change too many, so the
  // take must be a reset whose snapshot holds the last value written.
  for (size_t i = 0; i <= ListTable::kJournalLimit; ++i) t.set_cell(0, 1, std::to_string(i));
  ListChangeBatch batch = t.take_changes();
  EXPECT_TRUE(batch.reset);
  ASSERT_EQ(batch.snapshot.size(), 1u);
  EXPECT_EQ(batch.snapshot[0].cells[1], std::to_string(ListTable::kJournalLimit));
  EXPECT_TRUE(batch.changes.empty());
}

// Filling past the cap means every later add_row recycles the dropped row, strings and all.
TEST(ListTable, AFullTableReusesItsRows) {
  ListTable t(4);
  auto fill = [&](int i) {
    t.locked([&](ListRows& r) {
      int row = r.add_row();
      r.set_cell(row, 1, "20/10/26 13:28:05");
      // The message is long enough to sit outside the string's inline room, so reusing the old
      // row's capacity is what keeps later writes allocation-free.
      r.set_cell(row, 2, "a message text long enough to leave the small-string room " + std::to_string(i % 10));
    });
  };
  for (int i = 0; i < kListRowCap + 10; ++i) fill(i);
  // Same length as the texts already stored, so it fits the capacity of the row being reused.
  std::string text = "a message text long enough to leave the small-string room 0";
  long before = testing::allocations_so_far();
  for (int i = 0; i < 5000; ++i) {
    t.locked([&](ListRows& r) {
      int row = r.add_row();
      r.set_cell(row, 1, "20/10/26 13:28:05");
      r.set_cell(row, 2, text);
    });
  }
  // allocations_so_far is counted around the 5000 adds, so any allocation while recycling rows
  // fails here.
  EXPECT_EQ(testing::allocations_so_far() - before, 0);
  EXPECT_EQ(t.row_count(), kListRowCap);
}

// The key index against a plain search, through every kind of change: rows
// appended (past the cap, so row 0 goes), removed anywhere, keys set and
// changed, duplicate and empty keys, Clear and sorts.
TEST(ListTable, TheKeyIndexFindsTheFirstRowWithTheKeyThroughEveryChange) {
  constexpr int kKey = 1;
  // Column kKey is the one find_key searches, as the linear check below compares that column.
  ListTable t(3, 16, kKey);
  // Keys include the empty text and neighbours differing only in the last character or in its
  // case, so the index must match exactly.
  const std::vector<std::string> keys = {"", "001122334455", "001122334456", "00112233445A", "00112233445a",
                                         "AABBCCDDEEFF", "x"};
  auto linear = [&](const ListRows& rows, const std::string& key) {
    for (int row = 0; row < rows.row_count(); ++row) {
      if (rows.cell(row, kKey) == key) return row;
    }
    return -1;
  };
  std::mt19937 rng(11);
  for (int step = 0; step < 4000; ++step) {
    t.locked([&](ListRows& r) {
      const int n = r.row_count();
      // Called only when n is non-zero, which avoids a remainder by zero.
      const auto some_row = [&] { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
      switch (rng() % 10) {
        case 0: case 1: case 2: {
          const int row = r.add_row();  // a new row's key is empty until it is set
          if (rng() % 4 != 0) r.set_cell(row, kKey, keys[rng() % keys.size()]);
          break;
        }
        case 3: case 4:
          if (n) r.set_cell(some_row(), kKey, keys[rng() % keys.size()]);
          break;
        case 5:
          if (n) r.set_cell(some_row(), 2, "not the key");
          break;
        case 6:
          if (n) r.delete_row(some_row());
          break;
        case 7:
          if (rng() % 10 == 0) r.clear();
          break;
        default: {
          std::vector<int> order(static_cast<size_t>(n));
          for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
          std::shuffle(order.begin(), order.end(), rng);
          r.reorder(order);
          break;
        }
      }
      // After every step, find_key must equal the first matching row of a plain scan, or -1.
      for (const std::string& key : keys) ASSERT_EQ(r.find_key(key), linear(r, key)) << "step " << step << " key '" << key << "'";
    });
  }
  // A table without a key column finds nothing.
  ListTable plain(3);
  plain.append_row({"", "x"});
  // locked returns the callback's value, here -1 even though the text "x" is present.
  EXPECT_EQ(plain.locked([](const ListRows& r) { return r.find_key("x"); }), -1);
}

// The journal trades storage with the batch the taker keeps: once both have
// grown to a period's changes, recording them allocates nothing, and the
// observer is woken once per take.
TEST(ListTable, TheJournalKeepsItsRoomBetweenTakes) {
  ListTable t(3);
  int wakes = 0;
  t.set_observer([&] { ++wakes; });
  ListChangeBatch batch;
  // Passing a caller-kept batch lets the journal and the batch trade storage instead of allocating
  // fresh.
  t.take_changes(batch);
  for (int i = 0; i < 40; ++i) t.add_row();
  const std::string long_text(300, 'L');  // far beyond the room a string has inside itself

  std::string text;
  // Reserved once, so assigning each round's text allocates nothing.
  text.reserve(long_text.size() + 8);
  auto period = [&](int round) {
    text.assign(long_text).append(1, static_cast<char>('a' + round));  // the test's own text allocates nothing
    for (int i = 0; i < 40; ++i) {
      t.set_cell(i, 1, text);
      t.set_check(i, (round + i) % 2 == 0);
    }
    t.locked([&](ListRows& r) {
      r.delete_row(0);
      r.add_row();
    });
  };
  // Four warm-up rounds let the journal and the batch grow to a full period's size.
  for (int round = 0; round < 4; ++round) {
    period(round);
    t.take_changes(batch);
  }
  for (int round = 4; round < 20; ++round) {
    const int wakes_before = wakes;
    // Only this thread's allocations are counted.
    const long before = testing::allocations_on_this_thread();
    period(round);
    EXPECT_EQ(testing::allocations_on_this_thread() - before, 0) << "round " << round;
    EXPECT_EQ(wakes - wakes_before, 1);
    t.take_changes(batch);
    ASSERT_FALSE(batch.reset);
    // Each period records at least the 40 cell sets, one removal and one insertion.
    ASSERT_GE(batch.changes.size(), 42u);
    // The first change is row 0's cell set, carrying this round's text.
    EXPECT_EQ(batch.text(batch.changes[0]), text);
  }
}

// Only the thread inside locked sees itself as the holder: another thread sees false while it is
// held, and all see false after it returns.
TEST(ListTable, KnowsWhetherTheCallingThreadHoldsItsLock) {
  ListTable t(2);
  EXPECT_FALSE(t.held_by_this_thread());
  bool inside = false;
  bool other_thread_sees = true;
  t.locked([&](ListRows&) {
    inside = t.held_by_this_thread();
    std::thread other([&] { other_thread_sees = t.held_by_this_thread(); });
    other.join();
  });
  EXPECT_TRUE(inside);
  EXPECT_FALSE(other_thread_sees);
  EXPECT_FALSE(t.held_by_this_thread());
}

}  // namespace
}  // namespace durori

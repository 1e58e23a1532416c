// The table model's replay of the core's change journal: the copy the view
// sees always equals the table after a replay, the signals come batched,
// reordering keeps the selection on its rows, a check written from the view
// reaches the row it was meant for, and the model stays consistent while
// another thread changes the table.
#include "gui_test_support.h"
#include "protocol/device_table.h"
#include "base/column_table.h"
#include "protocol/device_sort.h"
#include "gui/list_table_model.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace durori {
namespace {

using namespace std::chrono_literals;

constexpr int kColumns = 4;

// One entry per column, giving width, alignment and title; column 0 is the check column titled
// "*".
ColumnTable test_columns() {
  return {{20, kAlignLeft, "*"}, {50, kAlignLeft, "key"}, {50, kAlignCentre, "a"}, {50, kAlignRight, "b"}};
}

// The model's copy equals the table's rows and checks.
void expect_copy_matches(const ListTableModel& model, const ListTable& table) {
  // One snapshot, so every row is compared against the same state of the table.
  const std::vector<ListRowSnapshot> rows = table.snapshot();
  // The assertion returns on a count mismatch, before rows would be indexed past their end.
  ASSERT_EQ(model.rowCount(), static_cast<int>(rows.size()));
  for (int r = 0; r < model.rowCount(); ++r) {
    EXPECT_EQ(model.checked(r), rows[static_cast<size_t>(r)].checked) << "row " << r;
    for (int c = 0; c < kColumns; ++c) {
      EXPECT_EQ(model.cell(r, c), rows[static_cast<size_t>(r)].cells[static_cast<size_t>(c)])
          << "row " << r << " column " << c;
    }
  }
}

// One random change of the kinds the tool makes: appends (past the cap),
// cell and check changes, deletions, a clear, a reorder.
void random_change(ListTable& table, std::mt19937& random, int serial) {
  // kind 0-99 chooses the change: out of a hundred, 35 are appends, 35 cell writes, 12 checks, 10
  // deletions, 6 reorders and 2 clears.
  const int kind = static_cast<int>(random() % 100);
  table.locked([&](ListRows& rows) {
    const int n = rows.row_count();
    // An empty table always appends, because the other branches take a random value modulo n.
    if (kind < 35 || n == 0) {
      const int row = rows.add_row();
      rows.set_cell(row, 1, "k" + std::to_string(serial));
      rows.set_cell(row, 2, std::to_string(serial % 7));
    } else if (kind < 70) {
      // Only columns 1 to 3 are written here; the check column changes through set_check.
      rows.set_cell(static_cast<int>(random() % n), 1 + static_cast<int>(random() % 3), std::to_string(random() % 50));
    } else if (kind < 82) {
      rows.set_check(static_cast<int>(random() % n), random() % 2 == 0);
    } else if (kind < 92) {
      rows.delete_row(static_cast<int>(random() % n));
    } else if (kind < 98) {
      // A random permutation of every current row index.
      std::vector<int> order(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
      std::shuffle(order.begin(), order.end(), random);
      rows.reorder(order);
    } else {
      rows.clear();
    }
  });
}

TEST(ListTableModel, ReplayedCopyEqualsTheTableAfterEveryReplay) {
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // At most twelve rows, so the appends keep turning the table over.
    ListTable table(kColumns, 12);
    table.append_row({"", "first", "x", "y"});
    ListTableModel model(table, test_columns(), {true, 1});
    // Created before the tester, so anything the tester reports is caught.
    testing::QtWarningCapture warnings;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    expect_copy_matches(model, table);

    std::mt19937 random(seed);
    for (int step = 0; step < 400; ++step) {
      // Between 1 and 30 changes pile up before each sync, so one replay has to fold several
      // journal entries together.
      const int burst = 1 + static_cast<int>(random() % 30);
      // i stays below 30, so step * 100 + i gives each change its own serial.
      for (int i = 0; i < burst; ++i) random_change(table, random, step * 100 + i);
      model.sync();
      expect_copy_matches(model, table);
      // Stops at the first failure, which would otherwise repeat on every later step.
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_TRUE(warnings.messages().empty()) << warnings.messages().front();
  }
}

TEST(ListTableModel, AppendedRowsArriveAsOneInsertAndTheirCellsWithThem) {
  ListTable table(kColumns);
  ListTableModel model(table, test_columns(), {});
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

  for (int i = 0; i < 100; ++i) table.append_row({"", "k" + std::to_string(i), "a", "b"});
  model.sync();
  // A hundred appends since the last sync arrive as one insert of rows 0 to 99. No dataChanged
  // follows, because the cells come with the rows.
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 0);
  EXPECT_EQ(inserted[0][2].toInt(), 99);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(model.cell(99, 1), "k99");

  // Cell changes on many rows: one dataChanged over the rows and columns touched.
  for (int i = 10; i < 60; i += 7) table.set_cell(i, 2 + i % 2, "z");
  // The loop touches rows 10, 17, 24, 31, 38, 45, 52 and 59, using column 2 on even rows and
  // column 3 on odd ones. The single signal therefore spans rows 10 to 59 and columns 2 to 3.
  model.sync();
  ASSERT_EQ(changed.count(), 1);
  const QModelIndex top_left = changed[0][0].value<QModelIndex>();
  const QModelIndex bottom_right = changed[0][1].value<QModelIndex>();
  EXPECT_EQ(top_left.row(), 10);
  EXPECT_EQ(bottom_right.row(), 59);
  EXPECT_EQ(top_left.column(), 2);
  EXPECT_EQ(bottom_right.column(), 3);
}

TEST(ListTableModel, AFullTableTurningOverIsOneRemoveAndOneInsert) {
  ListTable table(kColumns, 10);
  for (int i = 0; i < 10; ++i) table.append_row({"", "old" + std::to_string(i)});
  ListTableModel model(table, test_columns(), {});
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

  // The table holds ten rows at most. Four more appends push out rows 0 to 3, the survivors move
  // up to rows 0 to 5, and the new rows sit at 6 to 9.
  for (int i = 0; i < 4; ++i) table.append_row({"", "new" + std::to_string(i)});
  model.sync();
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed[0][1].toInt(), 0);
  EXPECT_EQ(removed[0][2].toInt(), 3);
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 6);
  EXPECT_EQ(inserted[0][2].toInt(), 9);
  EXPECT_EQ(model.cell(0, 1), "old4");
  EXPECT_EQ(model.cell(9, 1), "new3");
}

TEST(ListTableModel, SortingKeepsTheSelectionAndTheCurrentRowOnTheirPhones) {
  DeviceTable devices;
  // Announced out of order, so the sort has to move rows.
  for (const char* mac : {"000000000003", "000000000001", "000000000002"}) {
    devices.handle_announcement((std::string("mac=") + mac + ";").c_str());
  }
  ListTableModel model(devices.list(), device_list_columns(), {true, kColMac});
  QItemSelectionModel selection(&model);
  // The current row holds MAC ...03, which the ascending sort moves to the last row.
  selection.setCurrentIndex(model.index(0, kColMac), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);

  sort_devices_by_column(devices, kColMac);  // ascending: ...01, ...02, ...03
  model.sync();
  // The reorder comes as one layoutChanged, which lets the selection model carry its indexes to
  // the rows' new places.
  EXPECT_EQ(layout.count(), 1);
  EXPECT_EQ(model.cell(0, kColMac), "000000000001");
  EXPECT_EQ(selection.currentIndex().row(), 2);
  EXPECT_EQ(model.cell(selection.currentIndex().row(), kColMac), "000000000003");
  EXPECT_TRUE(selection.isRowSelected(2, QModelIndex()));
  EXPECT_FALSE(selection.isRowSelected(0, QModelIndex()));
}

TEST(ListTableModel, ACheckFromTheViewReachesTheRowItWasMeantFor) {
  ListTable table(kColumns);
  for (const char* key : {"a", "b", "c"}) table.append_row({"", key});
  ListTableModel model(table, test_columns(), {true, 1});

  EXPECT_TRUE(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(table.is_checked(1));
  EXPECT_EQ(model.data(model.index(1, 0), Qt::CheckStateRole).toInt(), Qt::Checked);

  // The table moved on before the view caught up: row "c" is now at 1.
  table.delete_row(0);
  // The model's copy still has "c" at row 2, while the table already has it at row 1. The check
  // must land on the table row that holds "c", not on table row 2.
  EXPECT_TRUE(model.setData(model.index(2, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(table.is_checked(1));
  EXPECT_EQ(table.cell_text(1, 1), "c");
  // After the sync, the copy shows the check on row 1 as well.
  model.sync();
  expect_copy_matches(model, table);

  // Only column 0 of a checkable model carries a check box.
  EXPECT_FALSE(model.setData(model.index(0, 2), Qt::Checked, Qt::CheckStateRole));
  EXPECT_FALSE(model.data(model.index(0, 2), Qt::CheckStateRole).isValid());
  EXPECT_FALSE(model.flags(model.index(0, 2)) & Qt::ItemIsUserCheckable);
  EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
}

TEST(ListTableModel, StaysConsistentWhileAnotherThreadChangesTheTable) {
  // At most 64 rows, so the sixty thousand changes keep turning rows over.
  ListTable table(kColumns, 64);
  ListTableModel model(table, test_columns(), {true, 1});
  testing::QtWarningCapture warnings;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);

  std::atomic<bool> done{false};
  std::atomic<long> replays_seen{0};
  std::thread writer([&] {
    std::mt19937 random(7);
    for (int i = 0; i < 60000; ++i) {
      random_change(table, random, i);
      // A short pause every hundred changes gives the event loop a chance to replay while writing
      // is still going on.
      if (i % 100 == 0) std::this_thread::sleep_for(1ms);
      if (i % 4000 == 3999) {
        // Goes on once the window has replayed something since, however
        // fast this thread runs.
        const long seen = replays_seen.load();
        // Waits at most two seconds for replays_seen to move, so the thread cannot hang if no
        // replay comes.
        for (int wait = 0; wait < 2000 && replays_seen.load() == seen; ++wait) std::this_thread::sleep_for(1ms);
      }
    }
    done = true;
  });
  // The replays run from the event loop, woken by the writer.
  testing::run_events_until(
      [&] {
        // Published on every poll; this is how the writer learns that a replay has happened.
        replays_seen = model.replay_count();
        return done.load();
      },
      60s);
  writer.join();
  // Lets a replay already woken by the last writes run before the final explicit sync.
  testing::run_events_for(50ms);
  model.sync();
  expect_copy_matches(model, table);
  // More than ten replays shows that they ran while the writer was busy, not just at the final
  // sync.
  EXPECT_GT(model.replay_count(), 10);
  const auto messages = warnings.messages();
  EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST(ListTableModel, ShowsCellsAsTextWithTheirColumnsAlignment) {
  ListTable table(kColumns);
  table.append_row({"", "k\xc3\xa9", "\xe9t\xe9", "b"});
  ListTableModel model(table, test_columns(), {});
  EXPECT_EQ(model.data(model.index(0, 1)).toString(), QString::fromUtf8("k\xc3\xa9"));
  // Bytes that are not valid UTF-8 are shown as Latin-1 rather than replaced.
  EXPECT_EQ(model.data(model.index(0, 2)).toString(), QString::fromLatin1("\xe9t\xe9"));  // not UTF-8
  EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "b");
  // Every alignment is centred vertically; the column's own setting only chooses the horizontal
  // part.
  EXPECT_EQ(model.data(model.index(0, 2), Qt::TextAlignmentRole).value<Qt::Alignment>(),
            Qt::AlignHCenter | Qt::AlignVCenter);
  EXPECT_EQ(model.data(model.index(0, 3), Qt::TextAlignmentRole).value<Qt::Alignment>(),
            Qt::AlignRight | Qt::AlignVCenter);
}

}  // namespace
}  // namespace durori

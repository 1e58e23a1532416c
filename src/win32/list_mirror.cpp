/*
 * Keeps the window thread's copy of a ListTable's rows and brings it up to date from the table's
 * change batches. The constructor registers the wake callback as the table's observer and the
 * destructor clears it again, so the table does not call back into a destroyed mirror. sync()
 * takes the pending batch, rebuilds the rows from its snapshot when the batch is a reset, then
 * apply() replays each change in order and records in a Changes summary, through touch(), what the
 * view must repaint. set_check() is the one path that writes back to the table: under the table's
 * lock it finds the row by its key text, then updates the copy.
 */
#include "win32/list_mirror.h"

#include <algorithm>

namespace durori {
namespace {

// Returned by reference from cell() for any position outside the copy, so callers always get a
// valid reference.
const std::string kNoText;

}  // namespace

ListMirror::ListMirror(ListTable& table, int key_column, std::function<void()> wake)
    : table_(table), key_column_(key_column), column_count_(table.column_count()) {
  table_.set_observer(std::move(wake));
}

ListMirror::~ListMirror() { table_.set_observer({}); }

const std::string& ListMirror::cell(int row, int column) const {
  if (row < 0 || row >= row_count() || column < 0 || column >= column_count_) return kNoText;
  return rows_[static_cast<size_t>(row)].cells[static_cast<size_t>(column)];
}

bool ListMirror::checked(int row) const { return row >= 0 && row < row_count() && rows_[static_cast<size_t>(row)].checked; }

std::span<const std::string> ListMirror::cells(int row) const {
  if (row < 0 || row >= row_count()) return {};
  return rows_[static_cast<size_t>(row)].cells;
}

int ListMirror::checked_count() const {
  return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const Row& row) { return row.checked; }));
}

ListRowSnapshot ListMirror::row_snapshot(int row) const {
  ListRowSnapshot snapshot;
  if (row < 0 || row >= row_count()) return snapshot;
  snapshot.cells = rows_[static_cast<size_t>(row)].cells;
  snapshot.checked = rows_[static_cast<size_t>(row)].checked;
  return snapshot;
}

void ListMirror::set_check(int row, bool checked) {
  if (row < 0 || row >= row_count()) return;
  // The key is read from the copy before locking: it is the text the user saw. With key_column_ at
  // -1 the row is addressed by its position alone.
  const std::string key = key_column_ >= 0 ? cell(row, key_column_) : std::string();
  table_.locked([&](ListRows& rows) {
    int target = row;
    // When the table's row at the same index still carries the same key, it is used directly.
    // Example: the tick was on mirror row 3 with key "A", and the table has since inserted a row
    // at 0, so table row 3 now holds another key and the search finds "A" at row 4.
    if (key_column_ >= 0 && rows.cell(row, key_column_) != key) {
      // The row moved since the last replay: find it by its key.
      target = -1;
      // The table's own key lookup is used only when it indexes the same column; otherwise a
      // linear scan stops at the first row whose key cell matches.
      if (rows.key_column() == key_column_) {
        target = rows.find_key(key);
      } else {
        for (int r = 0; r < rows.row_count() && target < 0; ++r) {
          if (rows.cell(r, key_column_) == key) target = r;
        }
      }
    }
    // A key that is no longer in the table (the row was removed) leaves the table unchanged.
    if (target >= 0) rows.set_check(target, checked);
  });
  // The copy takes the tick at once, so the view shows it before the next replay; a CheckSet
  // replayed later overwrites it with the table's value.
  rows_[static_cast<size_t>(row)].checked = checked;
}

void ListMirror::touch(Changes& changes, int row) {
  changes.any = true;
  // first_row and last_row widen to cover every touched row: touching rows 5 and then 2 gives
  // first_row 2 and last_row 5.
  changes.first_row = changes.first_row < 0 ? row : std::min(changes.first_row, row);
  changes.last_row = std::max(changes.last_row, row);
}

void ListMirror::apply(const ListChange& change, Changes& changes) {
  const int n = row_count();
  switch (change.kind) {
    case ListChangeKind::RowInserted: {
      // An insert at n is an append; any position outside 0..n is ignored.
      if (change.row < 0 || change.row > n) return;
      Row row;
      // The new row starts with empty cells, one per column; its texts arrive as CellSet changes
      // later in the journal.
      row.cells.resize(static_cast<size_t>(column_count_));
      rows_.insert(rows_.begin() + change.row, std::move(row));
      changes.any = changes.count_changed = true;
      // Only an insert at the end counts as appended and is touched; an insert in between sets
      // moved instead, because every later row shifts down by one.
      if (change.row == n) {
        changes.appended = true;
        touch(changes, change.row);
      } else {
        changes.moved = true;
      }
      return;
    }
    case ListChangeKind::RowRemoved:
      if (change.row < 0 || change.row >= n) return;
      rows_.erase(rows_.begin() + change.row);
      changes.any = changes.count_changed = changes.moved = true;
      return;
    case ListChangeKind::CellSet:
      if (change.row < 0 || change.row >= n || change.column < 0 || change.column >= column_count_) return;
      rows_[static_cast<size_t>(change.row)].cells[static_cast<size_t>(change.column)].assign(batch_.text(change));
      touch(changes, change.row);
      return;
    case ListChangeKind::CheckSet:
      if (change.row < 0 || change.row >= n) return;
      rows_[static_cast<size_t>(change.row)].checked = change.checked;
      touch(changes, change.row);
      return;
    case ListChangeKind::Reordered: {
      const std::span<const int> order = batch_.order(change);
      // The order must name one source row per current row; a length mismatch leaves the rows
      // untouched.
      if (static_cast<int>(order.size()) != n) return;
      std::vector<Row> sorted;
      sorted.reserve(rows_.size());
      // Every index is checked before any row is moved, so a bad entry cannot leave rows_
      // half-rearranged. Example: order {2, 0, 1} makes old row 2 the new row 0.
      for (int from : order) {
        if (from < 0 || from >= n) return;
      }
      for (int from : order) sorted.push_back(std::move(rows_[static_cast<size_t>(from)]));
      rows_.swap(sorted);
      changes.any = changes.moved = true;
      return;
    }
    case ListChangeKind::Cleared:
      // Clearing an already empty copy reports no change.
      if (rows_.empty()) return;
      rows_.clear();
      changes.any = changes.count_changed = changes.moved = true;
      return;
  }
}

ListMirror::Changes ListMirror::sync() {
  Changes changes;
  // The batch is reused between replays, so take_changes can hand over its storage instead of
  // allocating anew.
  table_.take_changes(batch_);
  // A reset replaces every row with the snapshot, each padded or cut to column_count_, and the
  // changes in the same batch are then applied on top of it.
  if (batch_.reset) {
    rows_.clear();
    for (ListRowSnapshot& snap : batch_.snapshot) {
      Row row;
      row.cells = std::move(snap.cells);
      row.cells.resize(static_cast<size_t>(column_count_));
      row.checked = snap.checked;
      rows_.push_back(std::move(row));
    }
    changes.any = changes.count_changed = changes.moved = true;
  }
  // Changes are applied in journal order; each row index refers to the rows as they stand after
  // the previous change.
  for (const ListChange& change : batch_.changes) apply(change, changes);
  return changes;
}

}  // namespace durori

// The row and cell store behind every list of the tool (device list, firmware
// list, log list, settings list): rows of text cells plus a check state, in
// display order, capped at 1024 rows (when full, row 0 goes before a new row
// is appended).
//
// `ListRows` is the plain store; it is not thread-safe. `ListTable` wraps one
// in a mutex: its single operations lock for themselves, and `locked()` runs
// an operation made of several steps (find-or-append then set cells, append
// at the cap, clear, sort) under one lock so it happens as a whole.
//
// A GUI follows a table through its change journal: once an observer is set,
// every change (row inserted or removed, cell or check set, rows reordered,
// table cleared) is recorded in order, and the observer's wake-up is called,
// at most once until the journal is taken, outside the lock. The GUI takes
// the journal on its own thread and replays it; no worker ever waits for it.
// The journal is bounded: past a limit it collapses into one "reset", and the
// taker then receives a full snapshot instead.
//
// Rows removed at the cap or by a clear are kept for reuse, so that once the
// table has been full, adding and filling rows allocates nothing new unless
// a text outgrows the room its cell already has.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace durori {

constexpr int kListRowCap = 1024;
// A cell read with get_cell gives at most this many characters.
constexpr int kCellReadMax = 63;
// Room a caller gives get_cell: the characters and the terminating zero.
constexpr int kCellBufferSize = kCellReadMax + 1;

enum class ListChangeKind { RowInserted, RowRemoved, CellSet, CheckSet, Reordered, Cleared };

struct ListChange {
  ListChangeKind kind = ListChangeKind::Cleared;
  int row = -1;
  int column = -1;
  bool checked = false;
  std::string text;        // CellSet: the new text
  std::vector<int> order;  // Reordered: order[i] = former index of the row now at i
};

struct ListRowSnapshot {
  std::vector<std::string> cells;
  bool checked = false;
};

// What a journal taker receives: either the changes since the last take, in
// order, or (reset) the whole table as it is now.
struct ListChangeBatch {
  bool reset = false;
  std::vector<ListRowSnapshot> snapshot;
  std::vector<ListChange> changes;
};

class ListRows {
 public:
  ListRows(int column_count, int row_cap);
  ListRows(const ListRows&) = delete;
  ListRows& operator=(const ListRows&) = delete;

  int column_count() const { return column_count_; }
  int row_cap() const { return row_cap_; }
  int row_count() const { return static_cast<int>(rows_.size()); }

  // Appends a row with empty cells, unchecked. At the cap the first row is
  // deleted first. Returns the new row's index.
  int add_row();
  // Appends a row and sets its first cells to the given texts.
  int append_row(std::initializer_list<std::string_view> cells);
  void delete_row(int row);
  // Deletes every row, from the last to the first.
  void clear();

  // Out-of-range rows or columns are ignored.
  void set_cell(int row, int column, std::string_view text);
  // Copies at most 63 characters and a zero into buffer (kCellBufferSize
  // bytes). Returns the length copied, or -1 when there is no such row.
  int get_cell(int row, int column, char* buffer) const;
  // The whole text of a cell; empty for a missing row or column.
  std::string_view cell(int row, int column) const;

  // New rows are unchecked; a missing row reads as unchecked.
  bool is_checked(int row) const;
  void set_check(int row, bool checked);

  // Puts the rows in a new order: order[i] is the current index of the row
  // that is to stand at i. order must be a permutation of 0..row_count()-1.
  void reorder(const std::vector<int>& order);

  std::vector<ListRowSnapshot> snapshot() const;

 private:
  friend class ListTable;
  struct Row {
    std::vector<std::string> cells;
    bool checked = false;
  };

  void record(ListChange change);
  bool valid_row(int row) const { return row >= 0 && row < row_count(); }

  int column_count_;
  int row_cap_;
  std::vector<std::unique_ptr<Row>> rows_;
  std::vector<std::unique_ptr<Row>> spare_;

  // Change journal, kept only while an observer is attached.
  bool journaling_ = false;
  bool journal_overflowed_ = false;
  bool wake_sent_ = false;             // the observer was woken since the last take
  std::atomic<bool> wake_due_{false};  // a wake-up is to be sent after unlocking
  std::vector<ListChange> journal_;
};

class ListTable {
 public:
  // The journal collapses into a reset beyond this many changes.
  static constexpr size_t kJournalLimit = 100000;

  explicit ListTable(int column_count, int row_cap = kListRowCap);
  ListTable(const ListTable&) = delete;
  ListTable& operator=(const ListTable&) = delete;

  // Runs f(ListRows&) under the table's lock and returns its result.
  template <class F>
  decltype(auto) locked(F&& f) {
    WakeAfterUnlock wake(*this);
    std::lock_guard<std::mutex> lock(mutex_);
    return f(rows_);
  }
  template <class F>
  decltype(auto) locked(F&& f) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return f(static_cast<const ListRows&>(rows_));
  }

  int column_count() const { return rows_.column_count(); }
  int row_count() const;
  int add_row();
  int append_row(std::initializer_list<std::string_view> cells);
  void delete_row(int row);
  void clear();
  void set_cell(int row, int column, std::string_view text);
  int get_cell(int row, int column, char* buffer) const;
  std::string cell_text(int row, int column) const;
  bool is_checked(int row) const;
  void set_check(int row, bool checked);
  std::vector<ListRowSnapshot> snapshot() const;

  // Attaches the observer: from now on changes are journaled, and wake() is
  // called (from whichever thread made the change, outside the lock) when the
  // journal turns non-empty after a take. An empty function detaches. Call it
  // while no other thread uses the table (before the workers start, after
  // they stop).
  void set_observer(std::function<void()> wake);
  // Takes the journal. The first take after attaching, and any take after
  // the journal overflowed, is a reset with a full snapshot.
  ListChangeBatch take_changes();

 private:
  // Calls the observer after the lock is released when the guarded
  // operation made the journal pending.
  class WakeAfterUnlock {
   public:
    explicit WakeAfterUnlock(ListTable& table) : table_(table) {}
    ~WakeAfterUnlock() { table_.wake_if_pending(); }

   private:
    ListTable& table_;
  };
  void wake_if_pending();

  mutable std::mutex mutex_;
  ListRows rows_;               // guarded by mutex_
  std::function<void()> wake_;  // set only while no other thread uses the table
  bool first_take_ = true;      // guarded by mutex_
};

}  // namespace durori

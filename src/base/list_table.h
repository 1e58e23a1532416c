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
// A table may name a key column (the device list's MAC): it then keeps an
// index from the key text to the rows holding it, so finding a row by its key
// costs the same with 1024 rows as with one. The index holds rows, not
// positions; a row's position is kept by the store and follows every insert,
// removal at the cap, Clear and sort.
//
// A GUI follows a table through its change journal: once an observer is set,
// every change (row inserted or removed, cell or check set, rows reordered,
// table cleared) is recorded in order, and the observer's wake-up is called,
// at most once until the journal is taken, outside the lock. The GUI takes
// the journal on its own thread into a batch it keeps, and replays it; the
// take swaps storage with that batch, so the journal keeps its room from one
// replay to the next and a steady flow of changes allocates nothing. No
// worker ever waits for the GUI. The journal is bounded: past a limit it
// collapses into one "reset", and the taker then receives a full snapshot.
//
// Rows removed at the cap or by a clear are kept for reuse, so that once the
// table has been full, adding and filling rows allocates nothing new unless
// a text outgrows the room its cell already has.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace durori {

constexpr int kListRowCap = 1024;
// A cell read with get_cell gives at most this many characters.
constexpr int kCellReadMax = 63;
// Room a caller gives get_cell: the characters and the terminating zero.
constexpr int kCellBufferSize = kCellReadMax + 1;

enum class ListChangeKind { RowInserted, RowRemoved, CellSet, CheckSet, Reordered, Cleared };

// One recorded change. The texts of cell changes and the orders of
// reorders live in the batch that holds the change (ListChangeBatch::text
// and ::order give them).
struct ListChange {
  ListChangeKind kind = ListChangeKind::Cleared;
  int row = -1;
  int column = -1;
  bool checked = false;
  uint32_t offset = 0;  // CellSet: the text's start in the batch's texts; Reordered: the order's in its orders
  uint32_t length = 0;  // its length
};

struct ListRowSnapshot {
  std::vector<std::string> cells;
  bool checked = false;
};

// What a journal taker receives: either the changes since the last take, in
// order, or (reset) the whole table as it is now. A batch kept and handed to
// every take keeps its storage; clear() empties it without freeing it.
struct ListChangeBatch {
  bool reset = false;
  std::vector<ListRowSnapshot> snapshot;
  std::vector<ListChange> changes;
  std::string texts;        // the texts of the CellSet changes, one after another
  std::vector<int> orders;  // the orders of the Reordered changes, one after another

  // CellSet: the new text.
  std::string_view text(const ListChange& change) const {
    return std::string_view(texts).substr(change.offset, change.length);
  }
  // Reordered: order[i] is the former index of the row now at i.
  std::span<const int> order(const ListChange& change) const {
    return std::span<const int>(orders).subspan(change.offset, change.length);
  }
  void clear();
};

class ListRows {
 public:
  // key_column: the column whose text names a row (-1 for none).
  ListRows(int column_count, int row_cap, int key_column = -1);
  ListRows(const ListRows&) = delete;
  ListRows& operator=(const ListRows&) = delete;

  int column_count() const { return column_count_; }
  int row_cap() const { return row_cap_; }
  int row_count() const { return static_cast<int>(rows_.size()); }
  int key_column() const { return key_column_; }

  // The first row, in display order, whose key cell equals key byte for
  // byte; -1 when none does, or when the table has no key column.
  int find_key(std::string_view key) const;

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
    long long order = 0;      // the row's position plus order_base_
    size_t key_hash = 0;      // hash of the key cell, while the row is indexed
    Row* key_next = nullptr;  // the next row in the same bucket of the key index
  };

  bool valid_row(int row) const { return row >= 0 && row < row_count(); }
  int position_of(const Row& row) const { return static_cast<int>(row.order - order_base_); }
  void index_insert(Row* row);
  void index_remove(Row* row);
  Row*& bucket_of(size_t hash) { return buckets_[hash & (buckets_.size() - 1)]; }

  // The journal's records; each starts a wake-up when it is the first since a take.
  void record(ListChangeKind kind, int row, int column = -1, bool checked = false);
  void record_text(int row, int column, std::string_view text);
  void record_order(const std::vector<int>& order);
  bool journal_full(size_t more_text) const;
  void journal_overflow();
  void note_pending();
  void reserve_journal();

  int column_count_;
  int row_cap_;
  int key_column_;
  // Every row ever made is owned by storage_; rows_ holds those in the
  // table, in display order, and spare_ those ready for reuse (plain
  // pointers, so removing row 0 moves the rest as one block).
  std::vector<std::unique_ptr<Row>> storage_;
  std::vector<Row*> rows_;
  std::vector<Row*> spare_;
  // Positions: removing row 0 (the cap's removal) only moves the base.
  long long order_base_ = 0;
  // The key index: chains of rows by the hash of their key cell; a power of
  // two in size, empty without a key column.
  std::vector<Row*> buckets_;
  // The last key found and its row (a phone fetching its firmware asks for
  // the same row block after block); forgotten at every change of a key
  // cell, removal, Clear and sort.
  mutable const Row* memo_row_ = nullptr;
  mutable std::string memo_key_;

  // Change journal, kept only while an observer is attached.
  bool journaling_ = false;
  bool journal_overflowed_ = false;
  bool wake_sent_ = false;             // the observer was woken since the last take
  std::atomic<bool> wake_due_{false};  // a wake-up is to be sent after unlocking
  ListChangeBatch journal_;
};

class ListTable {
 public:
  // The journal collapses into a reset beyond this many changes, or this
  // many bytes of cell text.
  static constexpr size_t kJournalLimit = 100000;
  static constexpr size_t kJournalTextLimit = size_t{32} << 20;

  explicit ListTable(int column_count, int row_cap = kListRowCap, int key_column = -1);
  ListTable(const ListTable&) = delete;
  ListTable& operator=(const ListTable&) = delete;

  // Runs f(ListRows&) under the table's lock and returns its result.
  template <class F>
  decltype(auto) locked(F&& f) {
    WakeAfterUnlock wake(*this);
    Hold hold(*this);
    return f(rows_);
  }
  template <class F>
  decltype(auto) locked(F&& f) const {
    Hold hold(*this);
    return f(static_cast<const ListRows&>(rows_));
  }

  // True while the calling thread holds the table's lock (inside locked()
  // or a single operation). For checks that nothing slow runs under it.
  bool held_by_this_thread() const { return holder_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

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
  // Takes the journal into `batch`, which it empties first; the journal
  // carries on in the storage the batch had. The first take after attaching,
  // and any take after the journal overflowed, is a reset with a full
  // snapshot.
  void take_changes(ListChangeBatch& batch);
  ListChangeBatch take_changes();

 private:
  // The table's lock, with a note of the thread holding it.
  class Hold {
   public:
    explicit Hold(const ListTable& table) : table_(table), lock_(table.mutex_) {
      table_.holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    ~Hold() { table_.holder_.store(std::thread::id(), std::memory_order_relaxed); }

   private:
    const ListTable& table_;
    std::lock_guard<std::mutex> lock_;
  };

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
  mutable std::atomic<std::thread::id> holder_{};
  ListRows rows_;               // guarded by mutex_
  std::function<void()> wake_;  // set only while no other thread uses the table
  bool first_take_ = true;      // guarded by mutex_
};

}  // namespace durori

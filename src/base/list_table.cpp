/*
 * Implements the row store and its locked wrapper. ListRows holds pointers to Row objects it owns,
 * so removals move only pointers and Row objects are reused. A row's display position is its order
 * minus order_base_, and an optional chained hash index maps key cell text to rows. While an
 * observer is attached, every change appends a record to the journal and marks a wake-up as due.
 * ListTable runs each operation under its mutex, calls the observer after unlocking, and hands the
 * journal over by swapping vectors with the taker's batch.
 */
#include "base/list_table.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace durori {
namespace {

// Room the journal keeps ready after every take, so that the changes of a
// replay period find it already there.
constexpr size_t kJournalReservedChanges = 1024;
// 16 KiB of cell text.
constexpr size_t kJournalReservedText = size_t{16} << 10;

size_t key_hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }

// Buckets of the key index: a power of two, at least twice the row cap.
size_t bucket_count_for(int row_cap) {
  // Starts at 16 and doubles: a row cap of 1024 gives 2048 buckets. The power of two lets
  // bucket_of pick a bucket by masking with size-1.
  size_t n = 16;
  while (n < 2 * static_cast<size_t>(row_cap > 0 ? row_cap : 1)) n *= 2;
  return n;
}

}  // namespace

void ListChangeBatch::clear() {
  reset = false;
  snapshot.clear();
  changes.clear();
  texts.clear();
  orders.clear();
}

ListRows::ListRows(int column_count, int row_cap, int key_column)
    : column_count_(column_count),
      row_cap_(row_cap),
      key_column_(key_column >= 0 && key_column < column_count ? key_column : -1) {
  // Room for the cap up front; add_row deletes row 0 before it would exceed the cap, so rows_
  // never reallocates.
  rows_.reserve(static_cast<size_t>(row_cap));
  if (key_column_ >= 0) {
    // The constructor turns an out-of-range key_column into -1, so the index exists only for a
    // real column.
    buckets_.assign(bucket_count_for(row_cap), nullptr);
    // The 32 bytes reserved here bound which keys find_key may memoize without allocating.
    memo_key_.reserve(32);
  }
}

// ---------------------------------------------------------------------------
// The key index.

void ListRows::index_insert(Row* row) {
  if (key_column_ < 0) return;
  // The stored hash lets index_remove find the bucket, and lets find_key skip rows with a
  // different hash before comparing text.
  row->key_hash = key_hash_of(row->cells[static_cast<size_t>(key_column_)]);
  Row*& head = bucket_of(row->key_hash);
  row->key_next = head;
  head = row;
}

void ListRows::index_remove(Row* row) {
  if (key_column_ < 0) return;
  // The removed row may be the memoized one.
  memo_row_ = nullptr;
  // Walking the links themselves unlinks the head and inner rows the same way.
  for (Row** link = &bucket_of(row->key_hash); *link != nullptr; link = &(*link)->key_next) {
    if (*link == row) {
      *link = row->key_next;
      row->key_next = nullptr;
      return;
    }
  }
}

int ListRows::find_key(std::string_view key) const {
  if (key_column_ < 0) return -1;
  // Even a memoized row reports its current position, since position_of reads its order.
  if (memo_row_ != nullptr && memo_key_ == key) return position_of(*memo_row_);
  const size_t hash = key_hash_of(key);
  int first = -1;
  // A chain may hold several rows with the same key, newest first. Keeping the lowest position
  // returns the first in display order whatever the chain order.
  for (const Row* row = buckets_[hash & (buckets_.size() - 1)]; row != nullptr; row = row->key_next) {
    if (row->key_hash != hash || row->cells[static_cast<size_t>(key_column_)] != key) continue;
    const int position = position_of(*row);
    if (first < 0 || position < first) first = position;
  }
  if (first >= 0 && key.size() <= memo_key_.capacity()) {  // never allocates
    memo_row_ = rows_[static_cast<size_t>(first)];
    memo_key_.assign(key.data(), key.size());
  }
  return first;
}

// ---------------------------------------------------------------------------
// The change journal.

void ListRows::note_pending() {
  // wake_sent_ is only touched under the lock. The atomic wake_due_ is what wake_if_pending reads
  // after the lock is released.
  if (!wake_sent_) {
    wake_sent_ = true;
    wake_due_.store(true, std::memory_order_release);
  }
}

bool ListRows::journal_full(size_t more_text) const {
  // Either bound trips: 100000 changes, or cell text beyond 32 MiB.
  return journal_.changes.size() >= ListTable::kJournalLimit ||
         journal_.texts.size() + more_text > ListTable::kJournalTextLimit;
}

void ListRows::journal_overflow() {
  journal_.clear();
  // An overflowed journal gives its memory back. Later records are dropped until a take, which
  // then delivers a full snapshot.
  journal_.changes.shrink_to_fit();
  journal_.texts.shrink_to_fit();
  journal_.orders.shrink_to_fit();
  journal_overflowed_ = true;
}

void ListRows::reserve_journal() {
  // Reserves only when smaller, so a journal that grew larger keeps its room.
  if (journal_.changes.capacity() < kJournalReservedChanges) journal_.changes.reserve(kJournalReservedChanges);
  if (journal_.texts.capacity() < kJournalReservedText) journal_.texts.reserve(kJournalReservedText);
}

void ListRows::record(ListChangeKind kind, int row, int column, bool checked) {
  if (!journaling_) return;
  if (!journal_overflowed_) {
    // The change that overflows is dropped as well, but note_pending below still wakes the
    // observer so the reset gets taken.
    if (journal_full(0)) {
      journal_overflow();
    } else {
      ListChange change;
      change.kind = kind;
      change.row = row;
      change.column = column;
      change.checked = checked;
      journal_.changes.push_back(change);
    }
  }
  note_pending();
}

void ListRows::record_text(int row, int column, std::string_view text) {
  if (!journaling_) return;
  if (!journal_overflowed_) {
    if (journal_full(text.size())) {
      journal_overflow();
    } else {
      ListChange change;
      change.kind = ListChangeKind::CellSet;
      change.row = row;
      change.column = column;
      // The offset is taken before appending: with "abc" already stored, setting "de" records
      // offset 3, length 2.
      change.offset = static_cast<uint32_t>(journal_.texts.size());
      change.length = static_cast<uint32_t>(text.size());
      journal_.texts.append(text.data(), text.size());
      journal_.changes.push_back(change);
    }
  }
  note_pending();
}

void ListRows::record_order(const std::vector<int>& order) {
  if (!journaling_) return;
  if (!journal_overflowed_) {
    if (journal_full(0)) {
      journal_overflow();
    } else {
      ListChange change;
      change.kind = ListChangeKind::Reordered;
      // Reorders are laid end to end in orders, the same way as texts.
      change.offset = static_cast<uint32_t>(journal_.orders.size());
      change.length = static_cast<uint32_t>(order.size());
      journal_.orders.insert(journal_.orders.end(), order.begin(), order.end());
      journal_.changes.push_back(change);
    }
  }
  note_pending();
}

// ---------------------------------------------------------------------------
// Rows and cells.

int ListRows::add_row() {
  while (row_count() >= row_cap_ && row_count() > 0) delete_row(0);

  // A reused row still holds its old texts and keeps their capacity; clearing them below means
  // refilling allocates only when a text outgrows its cell.
  Row* row;
  if (!spare_.empty()) {
    row = spare_.back();
    spare_.pop_back();
  } else {
    storage_.push_back(std::make_unique<Row>());
    row = storage_.back().get();
    // Only new rows are sized; reused rows already have column_count_ cells.
    row->cells.resize(static_cast<size_t>(column_count_));
  }
  for (std::string& cell : row->cells) cell.clear();
  row->checked = false;
  const int index = row_count();
  // For example, with order_base_ 5 and 3 rows, the new row gets order 8, and position_of gives 3.
  row->order = order_base_ + index;
  index_insert(row);
  rows_.push_back(row);

  // Recorded after the push, so the index names an existing row.
  record(ListChangeKind::RowInserted, index);
  return index;
}

int ListRows::append_row(std::initializer_list<std::string_view> cells) {
  int row = add_row();
  int column = 0;
  for (std::string_view text : cells) set_cell(row, column++, text);
  return row;
}

void ListRows::delete_row(int row) {
  if (!valid_row(row)) return;
  // The Row goes to spare_ with its cells untouched; add_row clears them on reuse.
  Row* gone = rows_[static_cast<size_t>(row)];
  index_remove(gone);
  spare_.push_back(gone);
  rows_.erase(rows_.begin() + row);
  // Removing row 0 (the cap's removal) only raises the base, so every other position drops by one
  // without touching a row. With orders 5, 6, 7 and base 5, the base becomes 6 and the positions
  // become 0 and 1.
  if (row == 0) {
    ++order_base_;
  } else {
    for (size_t i = static_cast<size_t>(row); i < rows_.size(); ++i) --rows_[i]->order;
  }
  record(ListChangeKind::RowRemoved, row);
}

void ListRows::clear() {
  if (rows_.empty()) return;
  // Rows return to spare_ last first, so the next add_row reuses the former row 0. The whole clear
  // is journaled as one Cleared change.
  while (!rows_.empty()) {
    spare_.push_back(rows_.back());
    rows_.pop_back();
  }
  // Clearing the heads empties the key index in one pass. The spare rows' stale key_next links are
  // overwritten when each row is indexed again.
  std::fill(buckets_.begin(), buckets_.end(), nullptr);
  memo_row_ = nullptr;
  order_base_ = 0;
  record(ListChangeKind::Cleared, -1);
}

void ListRows::set_cell(int row, int column, std::string_view text) {
  if (!valid_row(row) || column < 0 || column >= column_count_) return;
  Row* target = rows_[static_cast<size_t>(row)];
  std::string& cell = target->cells[static_cast<size_t>(column)];
  // An unchanged text makes no journal entry and no wake-up.
  if (cell == text) return;
  const bool key = column == key_column_;
  // The row leaves the index before its key text changes and rejoins under the new text's hash.
  if (key) index_remove(target);
  if (cell.size() == text.size()) {
    std::memcpy(cell.data(), text.data(), text.size());  // the common case of a changing count
  } else {
    cell.assign(text.data(), text.size());
  }
  if (key) index_insert(target);
  record_text(row, column, text);
}

int ListRows::get_cell(int row, int column, char* buffer) const {
  if (!valid_row(row)) {
    buffer[0] = '\0';
    return -1;
  }
  std::string_view text = cell(row, column);
  // Cut to kCellReadMax (63) characters. A missing column reads as empty and returns 0, not -1.
  size_t n = std::min(text.size(), static_cast<size_t>(kCellReadMax));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

std::string_view ListRows::cell(int row, int column) const {
  if (!valid_row(row) || column < 0 || column >= column_count_) return {};
  return rows_[static_cast<size_t>(row)]->cells[static_cast<size_t>(column)];
}

bool ListRows::is_checked(int row) const {
  return valid_row(row) && rows_[static_cast<size_t>(row)]->checked;
}

void ListRows::set_check(int row, bool checked) {
  if (!valid_row(row)) return;
  bool& state = rows_[static_cast<size_t>(row)]->checked;
  if (state == checked) return;
  state = checked;
  record(ListChangeKind::CheckSet, row, -1, checked);
}

void ListRows::reorder(const std::vector<int>& order) {
  if (order.size() != rows_.size()) return;
  bool identity = true;
  // The identity order changes nothing, and is not journaled.
  for (size_t i = 0; i < order.size(); ++i) identity = identity && order[i] == static_cast<int>(i);
  if (identity) return;

  std::vector<Row*> sorted;
  // Reserving rows_'s own capacity keeps the swapped-in vector able to reach the cap without
  // reallocating.
  sorted.reserve(rows_.capacity());
  for (int from : order) sorted.push_back(rows_[static_cast<size_t>(from)]);
  rows_.swap(sorted);
  // Positions are renumbered from the current base.
  for (size_t i = 0; i < rows_.size(); ++i) rows_[i]->order = order_base_ + static_cast<long long>(i);
  memo_row_ = nullptr;  // of rows with the same key, another may now come first
  record_order(order);
}

std::vector<ListRowSnapshot> ListRows::snapshot() const {
  std::vector<ListRowSnapshot> out;
  out.reserve(rows_.size());
  for (const Row* row : rows_) out.push_back({row->cells, row->checked});
  return out;
}

// ---------------------------------------------------------------------------
// The locked table.

ListTable::ListTable(int column_count, int row_cap, int key_column) : rows_(column_count, row_cap, key_column) {}

void ListTable::wake_if_pending() {
  // The plain load skips the read-modify-write when nothing is due. The exchange lets only one of
  // several unlocking threads call the observer for the same pending journal.
  if (rows_.wake_due_.load(std::memory_order_acquire) &&
      rows_.wake_due_.exchange(false, std::memory_order_acq_rel) && wake_) {
    wake_();
  }
}

int ListTable::row_count() const {
  return locked([](const ListRows& r) { return r.row_count(); });
}
int ListTable::add_row() {
  return locked([](ListRows& r) { return r.add_row(); });
}
int ListTable::append_row(std::initializer_list<std::string_view> cells) {
  return locked([&](ListRows& r) { return r.append_row(cells); });
}
void ListTable::delete_row(int row) {
  locked([&](ListRows& r) { r.delete_row(row); });
}
void ListTable::clear() {
  locked([](ListRows& r) { r.clear(); });
}
void ListTable::set_cell(int row, int column, std::string_view text) {
  locked([&](ListRows& r) { r.set_cell(row, column, text); });
}
int ListTable::get_cell(int row, int column, char* buffer) const {
  return locked([&](const ListRows& r) { return r.get_cell(row, column, buffer); });
}
std::string ListTable::cell_text(int row, int column) const {
  return locked([&](const ListRows& r) { return std::string(r.cell(row, column)); });
}
bool ListTable::is_checked(int row) const {
  return locked([&](const ListRows& r) { return r.is_checked(row); });
}
void ListTable::set_check(int row, bool checked) {
  locked([&](ListRows& r) { r.set_check(row, checked); });
}
std::vector<ListRowSnapshot> ListTable::snapshot() const {
  return locked([](const ListRows& r) { return r.snapshot(); });
}

void ListTable::set_observer(std::function<void()> wake) {
  // Holds the lock without WakeAfterUnlock, so attaching never calls the observer.
  Hold hold(*this);
  wake_ = std::move(wake);
  // Journaling is on exactly while a non-empty function is set.
  rows_.journaling_ = static_cast<bool>(wake_);
  rows_.journal_.clear();
  if (rows_.journaling_) {
    rows_.reserve_journal();
  } else {
    rows_.journal_ = ListChangeBatch{};  // detached: its room is given back
  }
  rows_.journal_overflowed_ = false;
  rows_.wake_sent_ = false;
  // Every flag starts over, and first_take_ makes the next take a full snapshot.
  rows_.wake_due_.store(false);
  first_take_ = true;
}

void ListTable::take_changes(ListChangeBatch& batch) {
  batch.clear();
  Hold hold(*this);
  // The snapshot stands for everything journaled, so the records are discarded rather than
  // delivered.
  if (first_take_ || rows_.journal_overflowed_) {
    batch.reset = true;
    batch.snapshot = rows_.snapshot();
    rows_.journal_.clear();
    rows_.journal_overflowed_ = false;
    first_take_ = false;
  } else {
    // The batch was just cleared, so the journal gets its empty but allocated vectors and the
    // batch gets the records.
    batch.changes.swap(rows_.journal_.changes);
    batch.texts.swap(rows_.journal_.texts);
    batch.orders.swap(rows_.journal_.orders);
  }
  // The room for the next period is made here, on the taker's thread.
  if (rows_.journaling_) rows_.reserve_journal();
  // The next change after this take wakes the observer again.
  rows_.wake_sent_ = false;
}

ListChangeBatch ListTable::take_changes() {
  // A fresh batch has no storage, so each call leaves the journal with empty vectors, and
  // reserve_journal allocates its room again.
  ListChangeBatch batch;
  take_changes(batch);
  return batch;
}

}  // namespace durori

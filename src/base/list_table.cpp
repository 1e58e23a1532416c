#include "base/list_table.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace durori {
namespace {

ListChange make_change(ListChangeKind kind, int row = -1, int column = -1) {
  ListChange change;
  change.kind = kind;
  change.row = row;
  change.column = column;
  return change;
}

}  // namespace

ListRows::ListRows(int column_count, int row_cap)
    : column_count_(column_count), row_cap_(row_cap) {
  rows_.reserve(static_cast<size_t>(row_cap));
}

void ListRows::record(ListChange change) {
  if (!journaling_ || journal_overflowed_) return;
  if (journal_.size() >= ListTable::kJournalLimit) {
    journal_.clear();
    journal_.shrink_to_fit();
    journal_overflowed_ = true;
  } else {
    journal_.push_back(std::move(change));
  }
  if (!wake_sent_) {
    wake_sent_ = true;
    wake_due_.store(true, std::memory_order_release);
  }
}

int ListRows::add_row() {
  while (row_count() >= row_cap_ && row_count() > 0) delete_row(0);

  std::unique_ptr<Row> row;
  if (!spare_.empty()) {
    row = std::move(spare_.back());
    spare_.pop_back();
  } else {
    row = std::make_unique<Row>();
    row->cells.resize(static_cast<size_t>(column_count_));
  }
  for (std::string& cell : row->cells) cell.clear();
  row->checked = false;
  rows_.push_back(std::move(row));

  int index = row_count() - 1;
  if (journaling_) record(make_change(ListChangeKind::RowInserted, index));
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
  spare_.push_back(std::move(rows_[static_cast<size_t>(row)]));
  rows_.erase(rows_.begin() + row);
  if (journaling_) record(make_change(ListChangeKind::RowRemoved, row));
}

void ListRows::clear() {
  if (rows_.empty()) return;
  while (!rows_.empty()) {
    spare_.push_back(std::move(rows_.back()));
    rows_.pop_back();
  }
  if (journaling_) record(make_change(ListChangeKind::Cleared));
}

void ListRows::set_cell(int row, int column, std::string_view text) {
  if (!valid_row(row) || column < 0 || column >= column_count_) return;
  std::string& cell = rows_[static_cast<size_t>(row)]->cells[static_cast<size_t>(column)];
  if (cell == text) return;
  cell.assign(text.data(), text.size());
  if (journaling_) {
    ListChange change = make_change(ListChangeKind::CellSet, row, column);
    change.text.assign(text.data(), text.size());
    record(std::move(change));
  }
}

int ListRows::get_cell(int row, int column, char* buffer) const {
  if (!valid_row(row)) {
    buffer[0] = '\0';
    return -1;
  }
  std::string_view text = cell(row, column);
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
  if (journaling_) {
    ListChange change = make_change(ListChangeKind::CheckSet, row);
    change.checked = checked;
    record(std::move(change));
  }
}

void ListRows::reorder(const std::vector<int>& order) {
  if (order.size() != rows_.size()) return;
  bool identity = true;
  for (size_t i = 0; i < order.size(); ++i) identity = identity && order[i] == static_cast<int>(i);
  if (identity) return;

  std::vector<std::unique_ptr<Row>> sorted;
  sorted.reserve(rows_.capacity());
  for (int from : order) sorted.push_back(std::move(rows_[static_cast<size_t>(from)]));
  rows_.swap(sorted);
  if (journaling_) {
    ListChange change = make_change(ListChangeKind::Reordered);
    change.order = order;
    record(std::move(change));
  }
}

std::vector<ListRowSnapshot> ListRows::snapshot() const {
  std::vector<ListRowSnapshot> out;
  out.reserve(rows_.size());
  for (const auto& row : rows_) out.push_back({row->cells, row->checked});
  return out;
}

ListTable::ListTable(int column_count, int row_cap) : rows_(column_count, row_cap) {}

void ListTable::wake_if_pending() {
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
  std::lock_guard<std::mutex> lock(mutex_);
  wake_ = std::move(wake);
  rows_.journaling_ = static_cast<bool>(wake_);
  rows_.journal_.clear();
  rows_.journal_overflowed_ = false;
  rows_.wake_sent_ = false;
  rows_.wake_due_.store(false);
  first_take_ = true;
}

ListChangeBatch ListTable::take_changes() {
  std::lock_guard<std::mutex> lock(mutex_);
  ListChangeBatch batch;
  if (first_take_ || rows_.journal_overflowed_) {
    batch.reset = true;
    batch.snapshot = rows_.snapshot();
    rows_.journal_.clear();
    rows_.journal_overflowed_ = false;
    first_take_ = false;
  } else {
    batch.changes.swap(rows_.journal_);
  }
  rows_.wake_sent_ = false;
  return batch;
}

}  // namespace durori

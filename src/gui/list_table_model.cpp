/*
 * Implements the list model: sync takes a batch of changes from the table and either rebuilds the
 * copy from a full snapshot or replays the change list through Replay. Replay merges the changes
 * into as few Qt begin/end and dataChanged signals as it can. Wake-ups arrive from the table's
 * observer, through the wake signal's socket notifier or else a queued call, and woken spaces
 * replays by kReplayInterval using an elapsed timer and a single-shot timer. data and headerData
 * present the copy. setData shows a tick at once and writes it through write_check, which finds
 * the row by its key under the table's lock.
 */
#include "gui/list_table_model.h"

#include "engine/view_tips.h"
#include "gui/plain_tooltip.h"

#include <QSocketNotifier>
#include <QStringDecoder>

#include <algorithm>
#include <utility>

namespace durori {
namespace {

// Cells outside the table are returned as a reference to this empty string, so it needs static
// storage that outlives every caller.
const std::string kNoText;

// Any format code other than right or centre falls back to left; every column is centred
// vertically.
Qt::Alignment column_alignment(int format) {
  switch (format) {
    case kAlignRight: return Qt::AlignRight | Qt::AlignVCenter;
    case kAlignCentre: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

}  // namespace

QString single_line(QString text) {
  qsizetype end = text.size();
  while (end > 0 && (text[end - 1] == QLatin1Char('\n') || text[end - 1] == QLatin1Char('\r'))) --end;
  text.truncate(end);
  for (QChar& c : text) {
    // Remaining control characters below 0x20 become blanks, so "a\tb" shows as "a b".
    if (c.unicode() < 0x20) c = QLatin1Char(' ');
  }
  return text;
}

QString cell_display_text(const std::string& bytes) {
  if (bytes.empty()) return QString();
  // A stateless decoder keeps each cell independent, and hasError reports any invalid sequence in
  // this one decode.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!utf8.hasError()) return text;
  // Latin-1 maps every byte to exactly one character, so this fallback cannot fail.
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// One replay of a batch of changes. Table row t stands, in the model's
// terms, at position t + removed_front_ of the sequence "copy rows, then
// pending rows": removals at the top of the table are held back (the rows
// stay in the copy until the flush), appended rows are collected in
// pending_ (not yet in the copy), and cell changes to rows in the copy are
// applied at once and remembered as one dirty rectangle. Anything else
// flushes first and is then announced on its own.
class ListTableModel::Replay {
 public:
  // A Replay lives only for one sync and edits the model's rows_ directly through this reference.
  explicit Replay(ListTableModel& model) : m_(model) {}

  void apply(const ListChange& change, const ListChangeBatch& batch) {
    switch (change.kind) {
      case ListChangeKind::RowInserted: insert(change.row); break;
      case ListChangeKind::RowRemoved: remove(change.row); break;
      case ListChangeKind::CellSet: set_cell(change.row, change.column, batch.text(change)); break;
      case ListChangeKind::CheckSet: set_check(change.row, change.checked); break;
      case ListChangeKind::Reordered: reorder(batch.order(change)); break;
      case ListChangeKind::Cleared: clear(); break;
    }
  }

  // Announces everything held back: the dirty cells, then the rows gone
  // from the top, then the rows appended.
  void flush() {
    // Dirty cells go out first because their row numbers are copy positions; once the front rows
    // are erased those positions would shift.
    if (dirty_) {
      emit m_.dataChanged(m_.index(dirty_top_, dirty_left_), m_.index(dirty_bottom_, dirty_right_));
      dirty_ = false;
    }
    if (removed_front_ > 0) {
      // For example, with three held removals rows 0 to 2 of the copy go in one signal.
      m_.beginRemoveRows(QModelIndex(), 0, removed_front_ - 1);
      m_.rows_.erase(m_.rows_.begin(), m_.rows_.begin() + removed_front_);
      m_.endRemoveRows();
      removed_front_ = 0;
    }
    if (!pending_.empty()) {
      // After the erase, copy_size is where the appended rows land, at the end of the copy.
      const int first = copy_size();
      m_.beginInsertRows(QModelIndex(), first, first + static_cast<int>(pending_.size()) - 1);
      for (Row& row : pending_) m_.rows_.push_back(std::move(row));
      m_.endInsertRows();
      pending_.clear();
    }
  }

 private:
  int copy_size() const { return static_cast<int>(m_.rows_.size()); }
  // For example, a copy of 10 rows with 2 held removals and 3 pending rows makes a table of 11
  // rows.
  int table_size() const { return copy_size() - removed_front_ + static_cast<int>(pending_.size()); }

  // The row a table index names: in the copy (>= 0) or pending (pending
  // index returned through *pending_index, copy index -1); -1 and -1 when
  // it names no row.
  int locate(int table_row, int* pending_index) const {
    *pending_index = -1;
    if (table_row < 0 || table_row >= table_size()) return -1;
    // Example: with removed_front_ 2 and a copy of 10, table row 7 is copy position 9, and table
    // row 8 is pending index 0.
    const int position = table_row + removed_front_;
    if (position < copy_size()) return position;
    *pending_index = position - copy_size();
    return -1;
  }

  void insert(int table_row) {
    // An append at the very end only joins pending_ and is announced at the flush.
    if (table_row == table_size()) {
      pending_.push_back(m_.empty_row());
      return;
    }
    if (table_row < 0 || table_row > table_size()) return;
    // After the flush there are no held removals or pending rows, so table_row equals the model's
    // row index.
    flush();
    m_.beginInsertRows(QModelIndex(), table_row, table_row);
    m_.rows_.insert(m_.rows_.begin() + table_row, m_.empty_row());
    m_.endInsertRows();
  }

  void remove(int table_row) {
    int pending_index = -1;
    const int position = locate(table_row, &pending_index);
    // A pending row was never announced, so it is dropped without any signal.
    if (pending_index >= 0) {
      pending_.erase(pending_.begin() + pending_index);
      return;
    }
    if (position < 0) return;
    // Removing the top row only counts it; the row stays in the copy until the flush removes the
    // whole run.
    if (table_row == 0) {
      ++removed_front_;
      return;
    }
    // A removal anywhere else first flushes, so that table_row names the copy row directly.
    flush();
    m_.beginRemoveRows(QModelIndex(), table_row, table_row);
    m_.rows_.erase(m_.rows_.begin() + table_row);
    m_.endRemoveRows();
  }

  // The rectangle only grows: changes at (5,2) and (7,0) cover rows 5 to 7 and columns 0 to 2,
  // unchanged cells between them included.
  void mark_dirty(int row, int column) {
    if (!dirty_) {
      dirty_ = true;
      dirty_top_ = dirty_bottom_ = row;
      dirty_left_ = dirty_right_ = column;
      return;
    }
    dirty_top_ = std::min(dirty_top_, row);
    dirty_bottom_ = std::max(dirty_bottom_, row);
    dirty_left_ = std::min(dirty_left_, column);
    dirty_right_ = std::max(dirty_right_, column);
  }

  void set_cell(int table_row, int column, std::string_view text) {
    if (column < 0 || column >= m_.column_count_) return;
    int pending_index = -1;
    const int position = locate(table_row, &pending_index);
    if (pending_index >= 0) {
      // Pending rows change silently, since their later insert announces their final content.
      pending_[static_cast<size_t>(pending_index)].cells[static_cast<size_t>(column)].assign(text);
    } else if (position >= 0) {
      m_.rows_[static_cast<size_t>(position)].cells[static_cast<size_t>(column)].assign(text);
      mark_dirty(position, column);
    }
  }

  void set_check(int table_row, bool checked) {
    int pending_index = -1;
    const int position = locate(table_row, &pending_index);
    if (pending_index >= 0) {
      pending_[static_cast<size_t>(pending_index)].checked = checked;
    } else if (position >= 0) {
      m_.rows_[static_cast<size_t>(position)].checked = checked;
      // A check change marks column 0 because that column carries the check box.
      mark_dirty(position, 0);
    }
  }

  // order[i] is the former index of the row now at i. The persistent
  // indexes (selection, current row) follow their rows.
  void reorder(std::span<const int> order) {
    // Flushing first makes the copy equal the table, so order indexes copy rows.
    flush();
    const int n = copy_size();
    // Every check runs before layoutAboutToBeChanged, so a size mismatch, out-of-range index or
    // duplicate drops the whole reorder without any signal.
    if (static_cast<int>(order.size()) != n) return;
    std::vector<int> new_position(static_cast<size_t>(n), -1);
    for (int i = 0; i < n; ++i) {
      const int from = order[static_cast<size_t>(i)];
      if (from < 0 || from >= n || new_position[static_cast<size_t>(from)] >= 0) return;
      // new_position is the inverse of order: for order {2,0,1} it becomes {1,2,0}.
      new_position[static_cast<size_t>(from)] = i;
    }
    emit m_.layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = m_.persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before) {
      // Each persistent index moves to its row's new position in the same column.
      after.append(m_.index(new_position[static_cast<size_t>(index.row())], index.column()));
    }
    std::vector<Row> sorted;
    sorted.reserve(m_.rows_.size());
    // Rows move into the new order, then the swap puts them in place of the old vector.
    for (int from : order) sorted.push_back(std::move(m_.rows_[static_cast<size_t>(from)]));
    m_.rows_.swap(sorted);
    m_.changePersistentIndexList(before, after);
    emit m_.layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }

  void clear() {
    // Pending rows and held state were never announced, and removing the whole copy also covers
    // the held front rows.
    pending_.clear();
    dirty_ = false;
    removed_front_ = 0;
    // An already empty copy needs no remove signal.
    if (m_.rows_.empty()) return;
    m_.beginRemoveRows(QModelIndex(), 0, copy_size() - 1);
    m_.rows_.clear();
    m_.endRemoveRows();
  }

  ListTableModel& m_;
  // Count of copy rows at the top that the table has already dropped.
  int removed_front_ = 0;
  std::vector<Row> pending_;
  bool dirty_ = false;
  // The dirty rectangle is kept in copy row indexes, valid until the flush erases front rows.
  int dirty_top_ = 0;
  int dirty_bottom_ = 0;
  int dirty_left_ = 0;
  int dirty_right_ = 0;
};

ListTableModel::ListTableModel(ListTable& table, ColumnTable columns, Options options, QObject* parent)
    : QAbstractTableModel(parent),
      table_(table),
      columns_(std::move(columns)),
      options_(options),
      column_count_(std::min(column_count(columns_), table.column_count())) {
  replay_timer_.setSingleShot(true);
  // The single-shot timer runs a replay that woken deferred.
  connect(&replay_timer_, &QTimer::timeout, this, &ListTableModel::sync);
  // The table calls the observer from any thread, at most once until the
  // next take.
  if (wake_.valid()) {
    // The notifier fires on the GUI thread when another thread raises the wake signal; the handler
    // clears it before replaying, so a raise during the replay is not lost.
    wake_notifier_ = new QSocketNotifier(static_cast<qintptr>(wake_.handle()), QSocketNotifier::Read, this);
    connect(wake_notifier_, &QSocketNotifier::activated, this, [this] {
      wake_.clear();
      woken();
    });
    table_.set_observer([this] { wake_.raise(); });
  } else {
    // Without a usable wake signal, each observer call queues woken onto the model's thread
    // instead.
    table_.set_observer([this] { QMetaObject::invokeMethod(this, [this] { woken(); }, Qt::QueuedConnection); });
  }
  sync();  // the first take is the whole table
}

// Throttle: 15 ms after the last replay a wake starts the timer for 25 ms; 40 ms or more, or no
// replay yet, replays at once; while the timer runs the wake is simply counted.
void ListTableModel::woken() {
  ++wakes_;
  if (replay_timer_.isActive()) return;
  const qint64 since = since_replay_.isValid() ? since_replay_.elapsed() : kReplayInterval;
  if (since >= kReplayInterval) {
    sync();
  } else {
    replay_timer_.start(static_cast<int>(kReplayInterval - since));
  }
}

ListTableModel::~ListTableModel() {
  // Clearing the observer first stops the table from raising or queueing into a model being
  // destroyed.
  table_.set_observer({});
  delete wake_notifier_;  // before the wake signal's handle closes
}

ListTableModel::Row ListTableModel::empty_row() const {
  Row row;
  // Every row holds exactly column_count_ cells, which cell() and set_cell index without checking
  // the row's own size.
  row.cells.resize(static_cast<size_t>(column_count_));
  return row;
}

void ListTableModel::sync() {
  // Stopping the timer cancels any deferred replay, since this one takes everything, and the
  // elapsed timer restarts the interval.
  replay_timer_.stop();
  since_replay_.start();
  table_.take_changes(batch_);
  ++replays_;
  // A reset batch rebuilds the copy from the snapshot, padding or cutting each row to
  // column_count_ cells.
  if (batch_.reset) {
    beginResetModel();
    rows_.clear();
    rows_.reserve(batch_.snapshot.size());
    for (ListRowSnapshot& snapshot : batch_.snapshot) {
      Row row;
      row.cells = std::move(snapshot.cells);
      row.cells.resize(static_cast<size_t>(column_count_));
      row.checked = snapshot.checked;
      rows_.push_back(std::move(row));
    }
    endResetModel();
    emit replayed();
    return;
  }
  // An empty batch sends no signals and no replayed, though it still counts as a replay.
  if (batch_.changes.empty()) return;
  Replay replay(*this);
  for (const ListChange& change : batch_.changes) replay.apply(change, batch_);
  replay.flush();
  emit replayed();
}

int ListTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ListTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : column_count_;
}

const std::string& ListTableModel::cell(int row, int column) const {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= column_count_) return kNoText;
  return rows_[static_cast<size_t>(row)].cells[static_cast<size_t>(column)];
}

std::span<const std::string> ListTableModel::row_cells(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  return rows_[static_cast<size_t>(row)].cells;
}

bool ListTableModel::checked(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) && rows_[static_cast<size_t>(row)].checked;
}

QVariant ListTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()) || index.column() >= column_count_) {
    return {};
  }
  // Only column 0 of a checkable model carries a check state.
  const bool check_cell = options_.checkable && index.column() == 0;
  switch (role) {
    case Qt::DisplayRole:
      // The view sees decoded, one-line text; cell() still gives the raw bytes.
      return single_line(cell_display_text(cell(index.row(), index.column())));
    case Qt::CheckStateRole:
      if (!check_cell) return {};
      return checked(index.row()) ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(column_alignment(columns_[static_cast<size_t>(index.column())].format));
    default:
      return {};
  }
}

QVariant ListTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= column_count_) {
    // Vertical headers and out-of-range sections fall back to the base class.
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  const ColumnDef& column = columns_[static_cast<size_t>(section)];
  if (role == Qt::DisplayRole) return QString::fromStdString(column.title);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(column_alignment(column.format));
  if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole || role == Qt::AccessibleDescriptionRole) {
    const QString tip = QString::fromStdString(column_tip(options_.tip_section, section));
    // A column without a tip gets no tooltip and no accessible text.
    if (tip.isEmpty()) return {};
    if (role == Qt::ToolTipRole) return plain_tooltip(tip);
    // The name says what the title stands for; the description repeats the title.
    return role == Qt::AccessibleTextRole ? tip : QString::fromStdString(column.title);
  }
  return {};
}

Qt::ItemFlags ListTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  // An empty row_enabled leaves every row enabled.
  if (!options_.row_enabled || options_.row_enabled(index.row())) f |= Qt::ItemIsEnabled;
  if (options_.checkable && index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

bool ListTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !options_.checkable || !index.isValid() || index.column() != 0 ||
      index.row() >= static_cast<int>(rows_.size())) {
    return false;
  }
  // Disabled rows refuse the change, so their tick stays as it was.
  if (options_.row_enabled && !options_.row_enabled(index.row())) return false;  // greyed: the tick stays
  // Anything other than Qt::Checked, partial included, clears the tick.
  const bool on = static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked;
  write_check(index.row(), on);
  // Shown at once; the table's own record of the change follows in the
  // next replay and agrees with it (or corrects it, if the row went away).
  rows_[static_cast<size_t>(index.row())].checked = on;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

void ListTableModel::write_check(int row, bool on) {
  const int key_column = options_.key_column;
  // The key is copied from the model's copy before locking, so it is the text of the row the user
  // clicked.
  const std::string key = key_column >= 0 ? cell(row, key_column) : std::string();
  // Under the table's lock the tick goes to the same index if its key still matches; otherwise to
  // the row with that key, found through the table's index when it keys on this column, else the
  // first match of a scan; if nothing matches, nothing is written. Without a key column the index
  // is used as is.
  table_.locked([&](ListRows& rows) {
    int target = row;
    if (key_column >= 0 && rows.cell(row, key_column) != key) {
      target = -1;
      if (rows.key_column() == key_column) {
        target = rows.find_key(key);
      } else {
        for (int r = 0; r < rows.row_count(); ++r) {
          if (rows.cell(r, key_column) == key) {
            target = r;
            break;
          }
        }
      }
    }
    if (target >= 0) rows.set_check(target, on);
  });
}

}  // namespace durori

// A Qt table model that presents one of the core's list tables (device,
// firmware, log or settings list) to a view. The model keeps its own copy of
// what the view shows and brings it up to date by replaying the table's
// change journal on the GUI thread: the table wakes the model from whichever
// thread changed it, at most once per replay, by raising the model's wake
// signal (one system call, no allocation: a worker thread that changes the
// table allocates nothing for the window), and the replay takes every change
// recorded since the last one into a batch the model keeps and announces it
// with the matching begin/end signals. Replays come at most every kReplayInterval
// milliseconds (the first after a quiet spell at once), so a flood of
// datagrams costs the view a few repaints a second, not one per datagram.
// Changes are batched: rows appended one after another become one insert,
// rows leaving the top of a full table one remove, and cell and check
// changes one dataChanged over the rows and columns they touched. Workers
// never wait for the model.
//
// The display role shows a cell on one line (see single_line); cell()
// gives the bytes as the table holds them. The column headers carry their
// explanation (engine/view_tips.h) as tooltip and accessible name.
//
// Column 0 of a checkable model carries the row's check box; a click on it
// writes through to the table, to the row named by the key column's text
// (the device's MAC, the firmware file's name), so a row that moved in the
// table since the last replay still gets the user's tick.
//
// Lives on the GUI thread. The table must outlive the model; the model
// detaches itself from the table when destroyed, which must happen while no
// other thread changes the table (after the workers have stopped).
#pragma once

#include "base/column_table.h"
#include "base/list_table.h"
#include "platform/wake_signal.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class QSocketNotifier;

namespace durori {

class ListTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kReplayInterval = 40;

  struct Options {
    bool checkable = false;  // column 0 shows and sets the row's check state
    int key_column = -1;     // the cell that names a row when a check is written back
    // Whether a row can be used (a row that cannot shows greyed and keeps
    // its tick); empty: every row can.
    std::function<bool(int row)> row_enabled;
    // The list's INI section, which names its column headers' tooltips
    // (engine/view_tips.h); nullptr: none.
    const char* tip_section = nullptr;
  };

  ListTableModel(ListTable& table, ColumnTable columns, Options options, QObject* parent = nullptr);
  ~ListTableModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  // Replays what the table changed since the last replay. Runs by itself
  // after every wake-up; call it to catch up at once (after a sort, before
  // reading a right-clicked row).
  void sync();

  // The model's copy, as the view shows it: a cell's bytes (empty outside
  // the table) and a row's check state.
  const std::string& cell(int row, int column) const;
  bool checked(int row) const;
  // Every cell of a row, by column (empty outside the table).
  std::span<const std::string> row_cells(int row) const;

  const ColumnTable& columns() const { return columns_; }
  ListTable& table() { return table_; }

  // Replays done so far, and wake-ups received (tests and benchmarks).
  long replay_count() const { return replays_; }
  long wake_count() const { return wakes_; }

 signals:
  // After a replay that changed what the model shows (rows, cells, checks
  // or their order), once all its signals are out.
  void replayed();

 private:
  struct Row {
    std::vector<std::string> cells;
    bool checked = false;
  };
  class Replay;

  void woken();
  void write_check(int row, bool checked);
  Row empty_row() const;

  ListTable& table_;
  ColumnTable columns_;
  Options options_;
  int column_count_;
  std::vector<Row> rows_;
  ListChangeBatch batch_;  // kept between replays: the journal trades storage with it
  WakeSignal wake_;
  QSocketNotifier* wake_notifier_ = nullptr;
  QElapsedTimer since_replay_;
  QTimer replay_timer_;
  long replays_ = 0;
  long wakes_ = 0;
};

// A cell's bytes as display text: UTF-8 when they are valid UTF-8,
// otherwise Latin-1 (so every byte a phone sent shows as some character).
QString cell_display_text(const std::string& bytes);

// Text as a one-line cell shows it: line breaks at its end dropped (most
// log entries end in "\n"), other control characters shown as blanks. The
// table keeps the bytes as they are.
QString single_line(QString text);

}  // namespace durori

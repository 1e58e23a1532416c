// The Windows window's copy of one of the core's list tables (device,
// firmware, log or settings list), which its virtual list view draws from.
// A virtual list view keeps no rows of its own: it asks for each cell as it
// paints, on the window's thread, and that thread must never wait for a
// worker that holds a table's lock. So the window keeps this copy and brings
// it up to date by replaying the table's change journal (see
// base/list_table.h): the table calls the wake-up (from whichever thread
// changed it, at most once until the journal is taken), the window posts
// itself a message, and sync() takes every change since the last one and
// applies it. sync() reports what a view must repaint.
//
// Check boxes live in the table: set_check() writes the tick through to
// the table row named by the key column's text (the device's MAC), so a row
// that moved in the table since the last replay still gets the user's tick.
//
// Plain C++ (no window system). Window thread only, apart from the wake-up.
// The table must outlive the mirror; the mirror detaches itself when
// destroyed, which must happen while no other thread changes the table.
#pragma once

#include "base/list_table.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace durori {

class ListMirror {
 public:
  // What a replay changed, for the view to repaint.
  struct Changes {
    bool any = false;
    bool count_changed = false;  // rows appeared or went: the view's item count changes
    bool moved = false;          // rows moved (removed, inserted in between, sorted, cleared)
    int first_row = -1;          // the rows whose cells or ticks changed, when nothing moved
    int last_row = -1;
    bool appended = false;       // rows were appended at the end
  };

  // key_column: the cell that names a row when a tick is written back (-1: by position).
  ListMirror(ListTable& table, int key_column, std::function<void()> wake);
  ~ListMirror();
  ListMirror(const ListMirror&) = delete;
  ListMirror& operator=(const ListMirror&) = delete;

  Changes sync();

  int row_count() const { return static_cast<int>(rows_.size()); }
  int column_count() const { return column_count_; }
  // A cell's bytes as the table holds them; empty outside the table.
  const std::string& cell(int row, int column) const;
  bool checked(int row) const;
  // A row's cells (empty outside the table).
  std::span<const std::string> cells(int row) const;
  int checked_count() const;
  // The row as an export row (ticks and cells).
  ListRowSnapshot row_snapshot(int row) const;

  // Writes a tick through to the table (by the row's key) and into the copy.
  void set_check(int row, bool checked);

  ListTable& table() { return table_; }

 private:
  struct Row {
    std::vector<std::string> cells;
    bool checked = false;
  };
  void apply(const ListChange& change, Changes& changes);
  void touch(Changes& changes, int row);

  ListTable& table_;
  int key_column_;
  int column_count_;
  std::vector<Row> rows_;
  ListChangeBatch batch_;  // kept between replays: the journal trades storage with it
};

}  // namespace durori

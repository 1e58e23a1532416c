// One of the window's four lists on Windows: a report-style list view
// ("SysListView32") in virtual mode (LVS_OWNERDATA) over a ListMirror of
// one of the core's tables. The control keeps no rows: it asks for every
// cell as it paints (LVN_GETDISPINFOW), and the texts come from the mirror,
// UTF-8 inside, converted to UTF-16 here. Grid lines, full-row selection,
// draggable column headers and the lists' colours; column widths arrive in
// 96-DPI units and are scaled by the window's DPI (and back for saving).
//
// A checkable list draws column 0 as check boxes from the table's check
// state (a virtual list keeps none): a click on the box and the space key
// toggle it, writing through to the table; a row that may not be changed
// (row_enabled) keeps its tick and is drawn greyed. A cell painter may draw
// a column itself (the device list's "notify" cell: progress bar and
// outcome marks). The log list follows its newest row.
//
// A right-click on the header opens a menu of the columns (all but "*"),
// ticked while shown: unticking hides a column (width 0), ticking shows it
// at its default width; its last item, "Reset columns", brings back the
// described order and widths.
//
// A row filter (the device list's find bar) hides rows without touching the
// table: the control then shows only the mirror rows the filter lets
// through, recomputed with every replay. The control's own rows ("view
// rows") are mapped to mirror rows everywhere (cells, ticks, the painters,
// row_enabled); every public function here speaks of mirror rows.
//
// Tooltips: each column header explains its column (header_tips), and a
// cell whose column cuts its text shows the whole text; both plain text.
// Window thread only.
#pragma once

#include "base/column_table.h"
#include "win32/list_mirror.h"

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace durori {

class ListControl {
 public:
  struct Options {
    bool checkable = false;
    int key_column = -1;         // names a row when a tick is written back
    bool follow_newest = false;  // scroll to the last row when rows are appended
    // Whether a row's tick may change; empty: every row's may.
    std::function<bool(int row)> row_enabled;
  };
  // Draws one cell itself: true when it did (the control then draws nothing there).
  using CellPainter = std::function<bool(HDC dc, const RECT& cell, int row, int column)>;
  // Whether a row is shown: its cells, and which columns are shown (width > 0).
  using RowFilter = std::function<bool(std::span<const std::string> cells, std::span<const bool> shown)>;

  // columns: widths in 96-DPI units (already read from the INI file);
  // defaults: the widths a column gets when the header menu shows it.
  // wake: raised (from any thread) when the table changed.
  ListControl(HWND parent, int id, ListTable& table, ColumnTable columns, ColumnTable defaults, Options options,
              int dpi, std::function<void()> wake);
  ~ListControl();
  ListControl(const ListControl&) = delete;
  ListControl& operator=(const ListControl&) = delete;

  HWND hwnd() const { return hwnd_; }
  ListMirror& mirror() { return mirror_; }
  const ListMirror& mirror() const { return mirror_; }
  void set_cell_painter(int column, CellPainter painter);
  // The header tooltips, one per column (empty: none).
  void set_header_tips(std::vector<std::string> tips);

  // Replays the table's changes into the mirror and repaints what changed;
  // returns what the replay changed.
  ListMirror::Changes sync();

  // Shows only the rows the filter lets through; an empty filter shows all.
  // The selection is cleared.
  void set_filter(RowFilter filter);
  bool filtered() const { return static_cast<bool>(filter_); }
  // The rows shown, as mirror rows, in view order.
  int shown_row_count() const;
  int mirror_row(int view_row) const;  // -1 outside
  int view_row(int mirror_row) const;  // -1 when hidden
  // Applies the filter again (the shown columns changed).
  void refilter();
  // A notification of the control (WM_NOTIFY to its parent). True when it
  // was handled; *result then holds the answer.
  bool notify(NMHDR* header, LRESULT* result);

  // Ticks: the row's box as the user toggles it, and every selected row at
  // once (the space key). A row that may not change is left alone.
  void toggle_check(int row);
  void toggle_selected();

  int focused_row() const;
  std::vector<int> selected_rows() const;
  void select_row(int row);

  // The columns with the widths the control has now, in 96-DPI units.
  ColumnTable current_columns() const;
  int column_width(int column) const;  // in pixels
  // The header's column menu, made afresh (the caller destroys it); item
  // identifiers are kColumnMenuBase + column.
  static constexpr int kColumnMenuBase = 1000;
  HMENU make_column_menu() const;
  // A hidden column gets width 0, a shown one its default width.
  void show_column(int column, bool shown);

  static constexpr int kResetColumnsItem = kColumnMenuBase + 500;
  // Column order: display position -> column index.
  std::vector<int> column_order() const;
  void set_column_order(const std::vector<int>& order);
  // The described order and the given widths (96-DPI units).
  void reset_columns(const ColumnTable& widths);
  // The sort arrow on one column's header (-1: none).
  void set_sort_arrow(int column, bool descending);
  int sort_arrow_column() const { return arrow_column_; }

  // The tooltip texts: the header's for a column, and a cell's full text
  // when its column cuts it (empty when it fits). Mirror rows.
  std::string header_tip(int column) const;
  std::string cell_tip(int row, int column);
  // The tooltip window; it exists only while the mouse is over the list or its header.
  HWND tooltip() const { return tooltip_; }
  // A mouse message from the message loop: when it is for this list or its
  // header, the tooltip is made (first move), follows it, or goes (the mouse
  // left). True when the message was for this list; it is dispatched as usual.
  bool relay_mouse(const MSG& message);

  // The DPI changed (the window moved to another monitor): widths follow.
  void set_dpi(int dpi);

 private:
  const std::wstring& wide_cell(int row, int column);
  bool custom_draw(NMLVCUSTOMDRAW* draw, LRESULT* result);
  bool row_enabled(int row) const { return !options_.row_enabled || options_.row_enabled(row); }
  void apply_filter();        // computes the rows shown and repaints them all
  void compute_view_rows();   // the rows shown, from the filter and the mirror
  void create_tooltip();
  void drop_tooltip();
  // The tip under a point of the list's client area or of the header: text and a key that changes with the tip.
  void track_tip(HWND over, POINT at);

  HWND hwnd_ = nullptr;
  ColumnTable columns_;
  ColumnTable defaults_;
  Options options_;
  int dpi_;
  ListMirror mirror_;
  std::vector<CellPainter> painters_;
  std::wstring text_;  // the cell handed to the control last; it stays valid until the next request
  RowFilter filter_;
  std::vector<int> view_rows_;  // mirror rows shown, while filtered
  int arrow_column_ = -1;
  std::vector<std::string> header_tips_;
  HWND tooltip_ = nullptr;
  long long tip_key_ = -1;    // what the tooltip shows now: header column or row * 256 + column
  std::wstring tip_text_;     // handed to the tooltip last
};

}  // namespace durori

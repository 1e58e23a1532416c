// The report-style list that shows each of the tool's four tables: a table
// view with one header section per column (title, alignment, width from the
// INI file), grid lines, full-row selection, the lists' colours, and
// optionally column 0 as check boxes (through the model). A zero width hides
// a column without removing it. A right-click on the header opens a menu of
// the columns (all but "*"), ticked while shown: unticking one hides it,
// ticking shows it at its default width; its last item, "Reset columns",
// gives every column its described width again and puts the columns back
// in their described order. Where the columns may be dragged, the view
// tells whether the user moved one (to keep the order across runs). The
// log list follows its newest row. A cell that its column cuts short shows
// its whole text as its tooltip (as plain text). Tab leaves the list
// instead of walking its cells.
//
// The colours: the list's background where there are no rows, the text
// colour, and the background behind the cells (ListItemDelegate paints it).
// GUI thread only.
#pragma once

#include "base/column_table.h"

#include <QColor>
#include <QStyledItemDelegate>
#include <QTableView>

#include <vector>

class QMenu;

namespace durori {

class ListTableModel;

inline const QColor kListBackground(196, 192, 184);
inline const QColor kListText(0, 0, 64);
inline const QColor kListTextBackground(212, 208, 200);

// Paints every cell on the lists' cell background.
// A cell whose text the column cuts short shows the whole text as its
// tooltip, escaped (phone text is untrusted).
class ListItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
  // Whether the cell's text is wider than the room the cell gives it.
  bool text_elided(const QStyleOptionViewItem& option, const QModelIndex& index) const;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

class ListView : public QTableView {
  Q_OBJECT

 public:
  struct Options {
    bool movable_columns = false;  // the header's sections may be dragged to another place
    bool follow_newest = false;    // scroll to the last row whenever rows are appended
    bool first_column_fixed = false;  // with movable columns: column 0 ("*") stays first
  };

  ListView(Options options, QWidget* parent = nullptr);

  // Shows the model and sizes the columns with the widths of its column
  // table (already read from the INI file).
  void set_list_model(ListTableModel* model);
  ListTableModel* list_model() const { return model_; }

  // The model's columns with the widths the header has now, for saving.
  ColumnTable current_columns() const;

  // The widths a column gets when the header menu shows it again.
  void set_default_columns(ColumnTable defaults) { defaults_ = std::move(defaults); }
  // The header's column menu, made afresh (the caller owns it).
  QMenu* make_column_menu(QWidget* parent);
  // What the menu's items do: a hidden column gets width 0, a shown one its default width.
  void show_column(int column, bool shown);

  // The widths "Reset columns" gives (the described ones, debug-only
  // columns hidden as at start); empty: the menu has no such item.
  void set_reset_columns(ColumnTable columns) { reset_columns_ = std::move(columns); }
  // "Reset columns": the described order and widths; emits columns_reset.
  void reset_columns();

  // The columns by index in the order they are shown (0, 1, 2, ... until
  // one is moved), and putting them in such an order (not a user's move).
  std::vector<int> column_order() const;
  void set_column_order(const std::vector<int>& order);
  // Whether the user dragged a column to another place since the view was
  // made or last reset.
  bool user_moved_columns() const { return user_moved_; }

 signals:
  void columns_reset();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void fit_row_height();

  Options options_;
  ListTableModel* model_ = nullptr;
  ColumnTable defaults_;
  ColumnTable reset_columns_;
  bool moving_columns_ = false;  // the view itself moves sections
  bool user_moved_ = false;
};

}  // namespace durori

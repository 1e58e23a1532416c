/*
 * Provides the delegate and table view shared by the program's lists. The delegate paints every
 * cell on the list's text background and shows a cell's tooltip only when its text is cut off.
 * ListView configures a row-selecting, click-focused QTableView whose header widths come from the
 * model's ColumnTable, and whose header context menu hides or shows columns by setting width 0 or
 * restoring a width. moving_columns_ marks moves the code makes itself, so only user drags set
 * user_moved_.
 */
#include "gui/list_view.h"

#include "engine/view_tips.h"
#include "gui/list_table_model.h"
#include "gui/plain_tooltip.h"

#include <QAction>
#include <QEvent>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>

#include <algorithm>

namespace durori {

void ListItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // Every item gets the same background brush, whatever the base class chose.
  option->backgroundBrush = kListTextBackground;
}

// Counts text as cut off when its width exceeds the style's text rectangle less a margin on each
// side; for example, a width of 100 with a margin of 3 allows 94 pixels.
bool ListItemDelegate::text_elided(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  if (cell.text.isEmpty()) return false;
  const QWidget* widget = cell.widget;
  const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  // As the style draws an item's text: its text rectangle less a margin on
  // either side.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  const QRect text_rect = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget);
  return cell.fontMetrics.horizontalAdvance(cell.text) > text_rect.width() - 2 * margin;
}

bool ListItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
  // Null events, other help events and invalid indexes keep the base behaviour.
  if (event == nullptr || event->type() != QEvent::ToolTip || !index.isValid()) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  if (!text_elided(option, index)) {
    // A fully visible cell hides any tooltip still showing and ignores the event, so no tooltip
    // appears.
    QToolTip::hideText();
    event->ignore();
    return false;
  }
  // The tooltip stays up only while the pointer is inside the cell's rectangle.
  QToolTip::showText(event->globalPos(), cell_tooltip(index.data(Qt::DisplayRole).toString()), view,
                     view->visualRect(index));
  return true;
}

ListView::ListView(Options options, QWidget* parent) : QTableView(parent), options_(options) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setTabKeyNavigation(false);  // Tab moves to the window's next part
  // Like the platform's list controls: focus comes with a click, so key
  // presses reach the main window until the user clicks into a list.
  setFocusPolicy(Qt::ClickFocus);
  setItemDelegate(new ListItemDelegate(this));
  verticalHeader()->hide();

  QHeaderView* header = horizontalHeader();
  header->setSectionsMovable(options_.movable_columns);
  // When first_column_fixed is set, the first section cannot be dragged.
  header->setFirstSectionMovable(!options_.first_column_fixed);
  connect(header, &QHeaderView::sectionMoved, this, [this] {
    // sectionMoved also fires for set_column_order's own moves; the flag keeps those from counting
    // as user moves.
    if (!moving_columns_) user_moved_ = true;
  });
  header->setStretchLastSection(false);
  header->setHighlightSections(false);
  // A minimum of 0 lets a column be hidden by giving it width 0.
  header->setMinimumSectionSize(0);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& position) {
    // A new menu is built on each request, so its ticks match the current widths, and it deletes
    // itself when closed.
    QMenu* menu = make_column_menu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(header->viewport()->mapToGlobal(position));
  });

  QPalette colours = palette();
  colours.setColor(QPalette::Base, kListBackground);
  colours.setColor(QPalette::Text, kListText);
  setPalette(colours);
  // Sets the initial row height from the current font.
  fit_row_height();
}

void ListView::set_list_model(ListTableModel* model) {
  model_ = model;
  setModel(model);
  if (model == nullptr) return;
  const ColumnTable& columns = model->columns();
  QHeaderView* header = horizontalHeader();
  for (int i = 0; i < model->columnCount() && i < static_cast<int>(columns.size()); ++i) {
    // Negative widths in the column table become 0, which hides that column.
    header->resizeSection(i, std::max(0, columns[static_cast<size_t>(i)].width));
  }
  if (options_.follow_newest) {
    // With follow_newest, every row insertion scrolls the view to the bottom.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { scrollToBottom(); });
  }
}

ColumnTable ListView::current_columns() const {
  if (model_ == nullptr) return {};
  ColumnTable columns = model_->columns();
  const QHeaderView* header = horizontalHeader();
  for (int i = 0; i < header->count() && i < static_cast<int>(columns.size()); ++i) {
    // Widths are stored by logical column, whatever the current visual order.
    columns[static_cast<size_t>(i)].width = header->sectionSize(i);
  }
  return columns;
}

QMenu* ListView::make_column_menu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  if (model_ == nullptr) return menu;
  const ColumnTable& columns = model_->columns();
  const QHeaderView* header = horizontalHeader();
  // Starting at 1 keeps column 0 out of the menu, so it cannot be hidden there.
  for (int i = 1; i < header->count() && i < static_cast<int>(columns.size()); ++i) {
    QAction* action = menu->addAction(QString::fromStdString(columns[static_cast<size_t>(i)].title));
    action->setCheckable(true);
    action->setChecked(header->sectionSize(i) > 0);
    connect(action, &QAction::toggled, this, [this, i](bool shown) { show_column(i, shown); });
  }
  // The reset entry appears only once reset widths are known.
  if (!reset_columns_.empty()) {
    menu->addSeparator();
    QAction* reset = menu->addAction(QString::fromLatin1(kResetColumnsText));
    connect(reset, &QAction::triggered, this, &ListView::reset_columns);
  }
  return menu;
}

void ListView::reset_columns() {
  QHeaderView* header = horizontalHeader();
  std::vector<int> described(static_cast<size_t>(header->count()));
  // The identity order puts every logical column back in its own place, for example {0,1,2,3} for
  // four columns.
  for (int i = 0; i < header->count(); ++i) described[static_cast<size_t>(i)] = i;
  set_column_order(described);
  for (int i = 0; i < header->count() && i < static_cast<int>(reset_columns_.size()); ++i) {
    header->resizeSection(i, std::max(0, reset_columns_[static_cast<size_t>(i)].width));
  }
  // After a reset, the order counts as no longer set by the user.
  user_moved_ = false;
  emit columns_reset();
}

std::vector<int> ListView::column_order() const {
  const QHeaderView* header = horizontalHeader();
  std::vector<int> order;
  order.reserve(static_cast<size_t>(header->count()));
  // Entry v is the logical column shown at visual position v: after dragging column 2 to the
  // front, {2,0,1}.
  for (int visual = 0; visual < header->count(); ++visual) order.push_back(header->logicalIndex(visual));
  return order;
}

void ListView::set_column_order(const std::vector<int>& order) {
  QHeaderView* header = horizontalHeader();
  // An order of the wrong length is ignored.
  if (static_cast<int>(order.size()) != header->count()) return;
  moving_columns_ = true;
  for (int visual = 0; visual < header->count(); ++visual) {
    // Filling slots left to right leaves earlier slots settled; later moves only shift sections to
    // the right of them.
    const int logical = order[static_cast<size_t>(visual)];
    if (logical < 0 || logical >= header->count()) continue;
    const int from = header->visualIndex(logical);
    if (from != visual) header->moveSection(from, visual);
  }
  moving_columns_ = false;
}

void ListView::show_column(int column, bool shown) {
  int width = 0;
  if (shown) {
    // The width to restore comes from defaults_, or from the model's columns when defaults_ is
    // empty; a width of 0 or less falls back to the header's default size.
    const ColumnTable& source = defaults_.empty() && model_ != nullptr ? model_->columns() : defaults_;
    if (column >= 0 && column < static_cast<int>(source.size())) width = source[static_cast<size_t>(column)].width;
    if (width <= 0) width = horizontalHeader()->defaultSectionSize();
  }
  horizontalHeader()->resizeSection(column, width);
}

void ListView::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  // A font change refits the row height.
  if (event->type() == QEvent::FontChange) fit_row_height();
}

void ListView::fit_row_height() {
  // Rows are the font height plus 4 pixels, set as both minimum and default so no row ends up
  // shorter.
  const int height = fontMetrics().height() + 4;
  verticalHeader()->setMinimumSectionSize(height);
  verticalHeader()->setDefaultSectionSize(height);
}

}  // namespace durori

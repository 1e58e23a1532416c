#include "gui/list_view.h"

#include "gui/list_table_model.h"

#include <QEvent>
#include <QHeaderView>

#include <algorithm>

namespace durori {

void ListItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  option->backgroundBrush = kListTextBackground;
}

ListView::ListView(Options options, QWidget* parent) : QTableView(parent), options_(options) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  // Like the platform's list controls: focus comes with a click, so key
  // presses reach the main window until the user clicks into a list.
  setFocusPolicy(Qt::ClickFocus);
  setItemDelegate(new ListItemDelegate(this));
  verticalHeader()->hide();

  QHeaderView* header = horizontalHeader();
  header->setSectionsMovable(options_.movable_columns);
  header->setStretchLastSection(false);
  header->setHighlightSections(false);
  header->setMinimumSectionSize(0);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  QPalette colours = palette();
  colours.setColor(QPalette::Base, kListBackground);
  colours.setColor(QPalette::Text, kListText);
  setPalette(colours);
  fit_row_height();
}

void ListView::set_list_model(ListTableModel* model) {
  model_ = model;
  setModel(model);
  if (model == nullptr) return;
  const ColumnTable& columns = model->columns();
  QHeaderView* header = horizontalHeader();
  for (int i = 0; i < model->columnCount() && i < static_cast<int>(columns.size()); ++i) {
    header->resizeSection(i, std::max(0, columns[static_cast<size_t>(i)].width));
  }
  if (options_.follow_newest) {
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { scrollToBottom(); });
  }
}

ColumnTable ListView::current_columns() const {
  if (model_ == nullptr) return {};
  ColumnTable columns = model_->columns();
  const QHeaderView* header = horizontalHeader();
  for (int i = 0; i < header->count() && i < static_cast<int>(columns.size()); ++i) {
    columns[static_cast<size_t>(i)].width = header->sectionSize(i);
  }
  return columns;
}

void ListView::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() == QEvent::FontChange) fit_row_height();
}

void ListView::fit_row_height() {
  const int height = fontMetrics().height() + 4;
  verticalHeader()->setMinimumSectionSize(height);
  verticalHeader()->setDefaultSectionSize(height);
}

}  // namespace durori

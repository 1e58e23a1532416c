#include "gui/list_view.h"

#include "gui/list_table_model.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>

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
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& position) {
    QMenu* menu = make_column_menu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(header->viewport()->mapToGlobal(position));
  });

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

QMenu* ListView::make_column_menu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  if (model_ == nullptr) return menu;
  const ColumnTable& columns = model_->columns();
  const QHeaderView* header = horizontalHeader();
  for (int i = 1; i < header->count() && i < static_cast<int>(columns.size()); ++i) {
    QAction* action = menu->addAction(QString::fromStdString(columns[static_cast<size_t>(i)].title));
    action->setCheckable(true);
    action->setChecked(header->sectionSize(i) > 0);
    connect(action, &QAction::toggled, this, [this, i](bool shown) { show_column(i, shown); });
  }
  return menu;
}

void ListView::show_column(int column, bool shown) {
  int width = 0;
  if (shown) {
    const ColumnTable& source = defaults_.empty() && model_ != nullptr ? model_->columns() : defaults_;
    if (column >= 0 && column < static_cast<int>(source.size())) width = source[static_cast<size_t>(column)].width;
    if (width <= 0) width = horizontalHeader()->defaultSectionSize();
  }
  horizontalHeader()->resizeSection(column, width);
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

#include "gui/device_list_filter.h"

#include "gui/list_table_model.h"
#include "gui/list_view.h"
#include "protocol/device_columns.h"

#include <QHeaderView>

#include <memory>

namespace durori {

DeviceListFilter::DeviceListFilter(ListView& view, ListTableModel& model, QObject* parent)
    : QObject(parent), view_(view), model_(model) {
  connect(&model_, &ListTableModel::replayed, this, [this] {
    if (active()) {
      apply();
      return;
    }
    shown_ = model_.rowCount();
    emit applied();
  });
  connect(view_.horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int, int old_size, int new_size) { column_resized(old_size, new_size); });
  shown_ = model_.rowCount();
}

void DeviceListFilter::set_query(const QString& query) {
  DeviceFilter next(query.toStdString());
  if (next.query() == filter_.query()) return;
  filter_ = std::move(next);
  apply();
}

void DeviceListFilter::column_resized(int old_size, int new_size) {
  // Only a column hidden or shown changes what the query looks at.
  if (active() && (old_size > 0) != (new_size > 0)) apply();
}

void DeviceListFilter::apply() {
  const int rows = model_.rowCount();
  const QHeaderView* header = view_.horizontalHeader();
  const int columns = model_.columnCount();
  std::unique_ptr<bool[]> shown_columns(new bool[static_cast<size_t>(columns)]);
  for (int c = 0; c < columns; ++c) shown_columns[static_cast<size_t>(c)] = header->sectionSize(c) > 0;
  const std::span<const bool> shown(shown_columns.get(), static_cast<size_t>(columns));
  // With its updates off, the row header does not work out where each
  // hidden or shown row is on the screen (a walk over every row, for each
  // one); the view repaints once the changes are done.
  QHeaderView* row_header = view_.verticalHeader();
  const bool row_header_updates = row_header->updatesEnabled();
  row_header->setUpdatesEnabled(false);
  int count = 0;
  for (int row = 0; row < rows; ++row) {
    const bool show = filter_.empty() || filter_.matches(model_.row_cells(row), shown);
    if (view_.isRowHidden(row) == show) view_.setRowHidden(row, !show);
    count += show ? 1 : 0;
  }
  row_header->setUpdatesEnabled(row_header_updates);
  shown_ = count;
  emit applied();
}

int DeviceListFilter::total_count() const { return model_.rowCount(); }

int DeviceListFilter::ticked_count() const {
  int ticked = 0;
  for (int row = 0; row < model_.rowCount(); ++row) ticked += model_.checked(row) ? 1 : 0;
  return ticked;
}

std::vector<std::string> DeviceListFilter::shown_macs() const {
  std::vector<std::string> macs;
  for (int row = 0; row < model_.rowCount(); ++row) {
    if (!view_.isRowHidden(row)) macs.push_back(model_.cell(row, kColMac));
  }
  return macs;
}

bool DeviceListFilter::hidden(int row) const { return view_.isRowHidden(row); }

}  // namespace durori

// The find bar's filter over the device list: it hides the rows of the
// device view that the query does not match (engine/device_filter.h: any
// shown column, letter case ignored, ...) and shows them all again when the
// query is emptied. It only hides rows: the view keeps the model, so every
// row index stays the table's own, and the check boxes, the "notify" marks,
// the device menu and the selection work on the rows as they are; jobs, the
// export and the totals act on the whole list, as always.
//
// The view's rows follow the model: after every replay of the device table
// (at most one per ListTableModel::kReplayInterval) every row is matched
// again, and only rows whose state changes are hidden or shown. A column
// that is hidden or shown (width 0 or not) changes which columns count, so
// the rows are matched again then too. GUI thread only.
#pragma once

#include "engine/device_filter.h"

#include <QObject>
#include <QString>

#include <string>
#include <vector>

namespace durori {

class ListTableModel;
class ListView;

class DeviceListFilter : public QObject {
  Q_OBJECT

 public:
  DeviceListFilter(ListView& view, ListTableModel& model, QObject* parent = nullptr);

  // A new query; an empty one shows every row.
  void set_query(const QString& query);
  bool active() const { return !filter_.empty(); }

  // Matches every row again (the model's copy as it is now).
  void apply();

  // Rows the view shows, rows in the list and rows ticked in the whole list.
  int shown_count() const { return shown_; }
  int total_count() const;
  int ticked_count() const;
  // The MACs of the rows shown, in list order.
  std::vector<std::string> shown_macs() const;
  // Whether the row is hidden by the filter.
  bool hidden(int row) const;

 signals:
  // After the rows were matched again (the counts may have changed).
  void applied();

 private:
  void column_resized(int old_size, int new_size);

  ListView& view_;
  ListTableModel& model_;
  DeviceFilter filter_;
  int shown_ = 0;
};

}  // namespace durori

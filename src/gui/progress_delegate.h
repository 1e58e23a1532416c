// The device list's "notify" cell during a firmware download. While a phone
// fetches its file the cell holds the number of bytes it has asked for so
// far; DownloadProgressDelegate draws that as a progress bar against the
// row's "gzflen" cell, with the percentage as its text ("42 %"). Whenever
// either cell is not a plain decimal number (an acknowledgement text, an
// empty cell, a zero length) the cell is drawn as the ordinary text.
// GUI thread only.
#pragma once

#include "gui/list_view.h"

#include <QString>

#include <optional>

namespace durori {

// The download's percentage, 0 to 100 (rounded down, capped at 100), or
// nothing when notify or length is not a decimal number of at most 10
// digits, or length is 0.
std::optional<int> download_percent(const QString& notify, const QString& length);

// The text the cell shows for a percentage: "42 %".
QString percent_text(int percent);

class DownloadProgressDelegate : public ListItemDelegate {
 public:
  DownloadProgressDelegate(int length_column, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The percentage drawn for this index, if it draws a bar.
  std::optional<int> percent_for(const QModelIndex& index) const;

 private:
  int length_column_;
};

}  // namespace durori

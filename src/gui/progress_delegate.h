// The device list's "notify" cell during and after a firmware update. While
// a phone fetches its file the cell holds the number of bytes it has asked
// for so far; DownloadProgressDelegate draws that as a progress bar against
// the row's "gzflen" cell, with the percentage as its text ("42 %"). When
// the cell holds the phone's update outcome ("updated to 2.2.0", "stalled
// at 45 %", ...), a mark is drawn before the text: a green tick for an
// update, a red cross for a failure (a drawn symbol, not a character of the
// text, and not colour alone). Which cells hold an outcome the owner tells
// through an OutcomeMarkLookup. Any other cell is drawn as the ordinary
// text. GUI thread only.
#pragma once

#include "engine/outcome_marks.h"
#include "gui/list_view.h"

#include <QString>

#include <functional>
#include <optional>

namespace durori {

// As engine/outcome_marks.h, for the texts a model shows: the download's percentage, 0 to 100 (rounded down, capped at 100), or
// nothing when notify or length is not a decimal number of at most 10
// digits, or length is 0.
std::optional<int> download_percent(const QString& notify, const QString& length);

// The text the cell shows for a percentage: "42 %".
QString percent_text(int percent);

// The mark for a "notify" cell.
using OutcomeMarkLookup = std::function<OutcomeMark(const QModelIndex& index)>;

// Draws the mark into a square.
void draw_outcome_mark(QPainter* painter, const QRect& square, OutcomeMark mark);

class DownloadProgressDelegate : public ListItemDelegate {
 public:
  DownloadProgressDelegate(int length_column, QObject* parent = nullptr);

  void set_outcome_marks(OutcomeMarkLookup lookup) { marks_ = std::move(lookup); }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // An outcome's whole text as its tooltip (the cell may be too narrow for
  // it); a bar has none; any other text its whole text where the column
  // cuts it.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // The percentage drawn for this index, if it draws a bar.
  std::optional<int> percent_for(const QModelIndex& index) const;
  // The mark drawn for this index (None while it draws a bar).
  OutcomeMark mark_for(const QModelIndex& index) const;

 private:
  int length_column_;
  OutcomeMarkLookup marks_;
};

}  // namespace durori

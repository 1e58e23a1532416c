/*
 * Chooses one of three drawings for each notify cell. A progress bar is drawn when the cell and
 * its gzflen sibling parse as a percentage; otherwise the owner's lookup supplies a mark, drawn
 * before the text; otherwise the base delegate draws the cell. The bar comes first: mark_for
 * returns None whenever percent_for has a value, so a cell never gets both. helpEvent follows the
 * same order for tooltips.
 */
#include "gui/progress_delegate.h"

#include "gui/plain_tooltip.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QToolTip>

#include <algorithm>

namespace durori {

std::optional<int> download_percent(const QString& notify, const QString& length) {
  return notify_percent(notify.toStdString(), length.toStdString());
}

QString percent_text(int percent) { return QString::fromStdString(notify_percent_text(percent)); }

DownloadProgressDelegate::DownloadProgressDelegate(int length_column, QObject* parent)
    : ListItemDelegate(parent), length_column_(length_column) {}

std::optional<int> DownloadProgressDelegate::percent_for(const QModelIndex& index) const {
  if (!index.isValid()) return std::nullopt;
  // The percentage comes from this cell's shown text and the same row's length_column_ cell;
  // notify "512" with length "2048" gives 25.
  return download_percent(index.data(Qt::DisplayRole).toString(),
                          index.siblingAtColumn(length_column_).data(Qt::DisplayRole).toString());
}

OutcomeMark DownloadProgressDelegate::mark_for(const QModelIndex& index) const {
  // Without a lookup there are no marks at all.
  if (!index.isValid() || !marks_ || percent_for(index)) return OutcomeMark::None;
  return marks_(index);
}

bool DownloadProgressDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                         const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event != nullptr && event->type() == QEvent::ToolTip && mark_for(index) != OutcomeMark::None) {
    // The outcome carries the phone's own version text: shown as plain text
    // (escaped inside a rich-text frame, since a tooltip would otherwise
    // take text that looks like markup as markup).
    const QString text = index.data(Qt::DisplayRole).toString();
    QToolTip::showText(event->globalPos(), cell_tooltip(text), view);
    return true;
  }
  // Returning false after hiding leaves the bar without a tooltip, instead of the base delegate's
  // text tooltip.
  if (event != nullptr && event->type() == QEvent::ToolTip && percent_for(index)) {
    QToolTip::hideText();  // a bar: its byte count is no text to show
    return false;
  }
  return ListItemDelegate::helpEvent(event, view, option, index);
}

void draw_outcome_mark(QPainter* painter, const QRect& square, OutcomeMark mark) {
  // Squares narrower than 4 pixels get nothing; the pen is at least 2 pixels wide, or a sixth of
  // the inset square when that is larger.
  if (mark == OutcomeMark::None || square.width() < 4) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  const QRectF r = QRectF(square).adjusted(1.5, 1.5, -1.5, -1.5);
  QPen pen(mark == OutcomeMark::Success ? QColor(0, 128, 0) : QColor(192, 0, 0));
  pen.setWidthF(std::max(2.0, r.width() / 6));
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter->setPen(pen);
  if (mark == OutcomeMark::Success) {
    // The tick runs from the left edge at 55 % of the height, down to the bottom at 38 % of the
    // width, and up to the top-right corner.
    const QPointF points[3] = {{r.left(), r.top() + r.height() * 0.55},
                               {r.left() + r.width() * 0.38, r.bottom()},
                               {r.right(), r.top()}};
    painter->drawPolyline(points, 3);
  } else {
    painter->drawLine(r.topLeft(), r.bottomRight());
    painter->drawLine(r.topRight(), r.bottomLeft());
  }
  painter->restore();
}

void DownloadProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  const std::optional<int> percent = percent_for(index);
  const OutcomeMark mark = percent ? OutcomeMark::None : mark_for(index);
  if (!percent && mark == OutcomeMark::None) {
    ListItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionViewItem cell = option;
  // The panel is drawn from the full cell option, so selection and hover backgrounds show behind
  // the bar or the mark.
  initStyleOption(&cell, index);
  const QWidget* widget = option.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);

  if (!percent) {
    // The mark in a square at the left, the outcome text after it.
    const int side = std::max(0, option.rect.height() - 4);
    draw_outcome_mark(painter, QRect(option.rect.left() + 2, option.rect.top() + 2, side, side), mark);
    cell.rect = option.rect.adjusted(side + 5, 0, 0, 0);
    // The background was already painted with the panel; clearing it keeps the shifted text from
    // painting it again over part of the row.
    cell.backgroundBrush = Qt::NoBrush;
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    return;
  }

  QStyleOptionProgressBar bar;
  bar.rect = option.rect.adjusted(1, 1, -1, -1);
  bar.palette = option.palette;
  bar.fontMetrics = option.fontMetrics;
  bar.direction = option.direction;
  // Only the enabled flag is taken from the cell, and State_Horizontal sets the bar's orientation.
  bar.state = (option.state & QStyle::State_Enabled) | QStyle::State_Horizontal;
  bar.minimum = 0;
  bar.maximum = 100;
  bar.progress = *percent;
  bar.text = percent_text(*percent);
  bar.textVisible = true;
  bar.textAlignment = Qt::AlignCenter;
  style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
}

}  // namespace durori

#include "gui/progress_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

#include <algorithm>

namespace durori {
namespace {

std::optional<qint64> plain_number(const QString& text) {
  if (text.isEmpty() || text.size() > 10) return std::nullopt;
  qint64 value = 0;
  for (QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    value = value * 10 + (c.unicode() - '0');
  }
  return value;
}

}  // namespace

std::optional<int> download_percent(const QString& notify, const QString& length) {
  const std::optional<qint64> done = plain_number(notify);
  const std::optional<qint64> total = plain_number(length);
  if (!done || !total || *total == 0) return std::nullopt;
  return static_cast<int>(std::min<qint64>(100, *done * 100 / *total));
}

QString percent_text(int percent) { return QString::number(percent) + QStringLiteral(" %"); }

DownloadProgressDelegate::DownloadProgressDelegate(int length_column, QObject* parent)
    : ListItemDelegate(parent), length_column_(length_column) {}

std::optional<int> DownloadProgressDelegate::percent_for(const QModelIndex& index) const {
  if (!index.isValid()) return std::nullopt;
  return download_percent(index.data(Qt::DisplayRole).toString(),
                          index.siblingAtColumn(length_column_).data(Qt::DisplayRole).toString());
}

void DownloadProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  const std::optional<int> percent = percent_for(index);
  if (!percent) {
    ListItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  const QWidget* widget = option.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);

  QStyleOptionProgressBar bar;
  bar.rect = option.rect.adjusted(1, 1, -1, -1);
  bar.palette = option.palette;
  bar.fontMetrics = option.fontMetrics;
  bar.direction = option.direction;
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

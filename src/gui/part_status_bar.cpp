/*
 * Draws the status bar as four sunken boxes whose spans come from edges_: each part runs from the
 * previous part's right edge (0 for the first) to its own. The setters repaint only when a value
 * actually changes, and paintEvent lays each text, clipped, inside its box.
 */
#include "gui/part_status_bar.h"

#include <QPainter>
#include <qdrawutil.h>

#include <algorithm>

namespace durori {
namespace {

constexpr int kTextMargin = 4;

}  // namespace

PartStatusBar::PartStatusBar(QWidget* parent) : QStatusBar(parent) { setSizeGripEnabled(true); }

void PartStatusBar::set_part_edges(const std::array<int, kPartCount>& edges) {
  if (edges == edges_) return;
  edges_ = edges;
  update();
}

QRect PartStatusBar::part_rect(int part) const {
  if (part < 0 || part >= kPartCount) return {};
  // With edges {120, 240, 320, 600}, part 2 spans x 240 to 320; an edge left of the one before it
  // gives a zero-width rect, never a negative one.
  const int left = part == 0 ? 0 : edges_[static_cast<size_t>(part - 1)];
  const int right = edges_[static_cast<size_t>(part)];
  return QRect(left, 0, std::max(0, right - left), height());
}

void PartStatusBar::set_part_text(int part, const QString& text) {
  // Out-of-range parts and unchanged texts are ignored, and only that part's rect is repainted.
  if (part < 0 || part >= kPartCount || texts_[static_cast<size_t>(part)] == text) return;
  texts_[static_cast<size_t>(part)] = text;
  update(part_rect(part));
}

QString PartStatusBar::part_text(int part) const {
  return part >= 0 && part < kPartCount ? texts_[static_cast<size_t>(part)] : QString();
}

QSize PartStatusBar::sizeHint() const {
  return QSize(QStatusBar::sizeHint().width(), fontMetrics().height() + 8);
}

QSize PartStatusBar::minimumSizeHint() const { return QSize(0, fontMetrics().height() + 8); }

void PartStatusBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (int part = 0; part < kPartCount; ++part) {
    // Two pixels come off the top and the right so the boxes stand apart; a part with no width, as
    // with the all-zero default edges, is skipped.
    const QRect box = part_rect(part).adjusted(0, 2, -2, 0);
    if (box.width() <= 0) continue;
    qDrawShadePanel(&painter, box, palette(), /*sunken=*/true, 1);
    const QRect text_box = box.adjusted(kTextMargin, 0, -kTextMargin, 0);
    painter.save();
    painter.setClipRect(text_box);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(text_box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     texts_[static_cast<size_t>(part)]);
    painter.restore();
  }
}

}  // namespace durori

#include "gui/program_icon.h"

#include <QPainter>
#include <QPixmap>

namespace durori {
namespace {

QPixmap draw_phone(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal u = size / 16.0;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(32, 64, 128));
  p.drawRoundedRect(QRectF(1 * u, 2 * u, 14 * u, 12 * u), 2 * u, 2 * u);  // body
  p.setBrush(QColor(180, 220, 240));
  p.drawRect(QRectF(3 * u, 4 * u, 10 * u, 4 * u));  // display
  p.setBrush(QColor(230, 230, 230));
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 3; ++col) {
      p.drawRect(QRectF((3.5 + col * 3.5) * u, (9.5 + row * 2) * u, 2 * u, 1.2 * u));  // keys
    }
  }
  return pixmap;
}

}  // namespace

QIcon program_icon() {
  QIcon icon;
  for (int size : {16, 32, 48}) icon.addPixmap(draw_phone(size));
  return icon;
}

}  // namespace durori

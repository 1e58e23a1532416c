/*
 * Picks the largest pixel size of a sans-serif Arial font, from kSharedFontCellHeight down to 7,
 * whose line height fits the cell height.
 */
#include "ui/shared_font.h"

#include <QFontMetrics>

namespace durori {

QFont shared_font() {
  QFont font(QStringLiteral("Arial"));
  font.setStyleHint(QFont::SansSerif);
  // If no size fits, the loop ends with the font at 7 pixels.
  for (int pixels = kSharedFontCellHeight; pixels > 6; --pixels) {
    font.setPixelSize(pixels);
    if (QFontMetrics(font).height() <= kSharedFontCellHeight) break;
  }
  return font;
}

}  // namespace durori

#include "gui/shared_font.h"

#include <QFontMetrics>
#include <QStringList>

namespace durori {

QFont shared_font() {
  QFont font;
  // Where the font database does not map Arial to its metric-compatible
  // faces by itself, they are named as fallbacks.
  font.setFamilies(QStringList{QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
  font.setStyleHint(QFont::SansSerif);
  for (int pixels = kSharedFontCellHeight; pixels > 6; --pixels) {
    font.setPixelSize(pixels);
    if (QFontMetrics(font).height() <= kSharedFontCellHeight) break;
  }
  return font;
}

}  // namespace durori

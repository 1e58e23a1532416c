// The font shared by the tab control, the four lists and the status bar:
// "Arial" (a metric-compatible face such as Liberation Sans where Arial is
// missing) with a character cell 14 pixels high, the way the Windows font
// mapper reads a font height of 14: the largest pixel size whose line
// height (ascent plus descent) is at most 14 pixels. GUI thread only.
#pragma once

#include <QFont>

namespace durori {

constexpr int kSharedFontCellHeight = 14;

QFont shared_font();

}  // namespace durori

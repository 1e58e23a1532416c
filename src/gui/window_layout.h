// Where the main window's children go inside its client area (the area
// below the menu bar) of width W and height H: the toolbar along the top
// (its height T), the status bar along the bottom (its height S), the log
// list at x 3 with width W - 7, a quarter of H high (rounded down) and flush
// above the status bar, and the tab area at x 3, y T + 3, width W - 7 and
// height H - T - S - K - 7, where K is the log list's inner height. Sizes
// never go below 0. Pure.
#pragma once

#include <QRect>

namespace durori {

struct ClientLayout {
  QRect tool_bar;
  QRect tabs;
  QRect log_list;
  QRect status_bar;
};

// log_frame is the width of the log list's frame on each side: the tab area
// is sized from the log list's inner height, H / 4 - 2 * log_frame.
ClientLayout layout_client_area(int width, int height, int tool_bar_height, int status_bar_height,
                                int log_frame);

}  // namespace durori

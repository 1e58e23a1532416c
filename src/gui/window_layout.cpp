/*
 * Computes the main window's child rectangles from the client size and the bar heights, with
 * integer arithmetic only.
 */
#include "gui/window_layout.h"

#include <algorithm>

namespace durori {

ClientLayout layout_client_area(int width, int height, int tool_bar_height, int status_bar_height,
                                int log_frame) {
  const int w = std::max(0, width);
  const int h = std::max(0, height);
  const int t = tool_bar_height;
  const int s = status_bar_height;
  ClientLayout layout;
  layout.status_bar = QRect(0, h - s, w, s);
  layout.tool_bar = QRect(0, 0, w, t);
  // Example: W 800, H 600, T 30, S 20, frame 2. The log list is at 3,430, size 793x150; K is 146;
  // the tabs are at 3,33, size 793x397.
  const int l = h / 4;
  layout.log_list = QRect(3, h - s - l, std::max(0, w - 7), l);
  const int k = std::max(0, l - 2 * log_frame);
  layout.tabs = QRect(3, t + 3, std::max(0, w - 7), std::max(0, h - t - s - k - 7));
  return layout;
}

}  // namespace durori

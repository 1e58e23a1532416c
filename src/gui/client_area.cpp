/*
 * Places the toolbar, tabs, log list and status bar by hand. set_children stores the children and
 * lays them out once, and every resize lays them out again from the rectangles layout_client_area
 * works out.
 */
#include "gui/client_area.h"

#include "gui/window_layout.h"
#include "gui/list_view.h"
#include "gui/part_status_bar.h"

#include <QTabWidget>
#include <QToolBar>

namespace durori {

ClientArea::ClientArea(QWidget* parent) : QWidget(parent) {}

void ClientArea::set_children(QToolBar* tool_bar, QTabWidget* tabs, ListView* log_list,
                              PartStatusBar* status_bar) {
  tool_bar_ = tool_bar;
  tabs_ = tabs;
  log_list_ = log_list;
  status_bar_ = status_bar;
  lay_out();
}

void ClientArea::resizeEvent(QResizeEvent*) { lay_out(); }

void ClientArea::lay_out() {
  // Each child may be absent; a missing one counts as zero height or frame and is not placed.
  const int status_height = status_bar_ != nullptr ? status_bar_->sizeHint().height() : 0;
  const int tool_bar_height = tool_bar_ != nullptr ? tool_bar_->sizeHint().height() : 0;
  const int log_frame = log_list_ != nullptr ? log_list_->frameWidth() : 0;
  const ClientLayout layout = layout_client_area(width(), height(), tool_bar_height, status_height, log_frame);
  if (status_bar_ != nullptr) {
    status_bar_->setGeometry(layout.status_bar);
    // The last edge follows the client width, so the final part fills the rest.
    status_bar_->set_part_edges({120, 240, 320, width()});
  }
  if (tool_bar_ != nullptr) tool_bar_->setGeometry(layout.tool_bar);
  if (log_list_ != nullptr) log_list_->setGeometry(layout.log_list);
  if (tabs_ != nullptr) tabs_->setGeometry(layout.tabs);
}

}  // namespace durori

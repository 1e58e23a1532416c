#include "gui/tool_bar.h"


#include <QAction>

namespace durori {

QToolBar* make_tool_bar(bool debug_mode, QWidget* parent) {
  auto* tool_bar = new QToolBar(parent);
  tool_bar->setMovable(false);
  tool_bar->setFloatable(false);
  tool_bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  tool_bar->setContextMenuPolicy(Qt::PreventContextMenu);
  for (const ToolBarEntry& entry : tool_bar_entries(debug_mode)) {
    if (entry.text == nullptr) {
      tool_bar->addSeparator();
      continue;
    }
    const QString text = QString::fromLatin1(entry.text);
    QAction* action = tool_bar->addAction(text);
    // The icon text is what a text-only button shows; set it explicitly,
    // since the one derived from the text loses the blanks.
    action->setIconText(text);
    action->setData(entry.command);
  }
  return tool_bar;
}

QAction* find_tool_bar_action(const QToolBar* tool_bar, const QString& trimmed_text) {
  for (QAction* action : tool_bar->actions()) {
    if (!action->isSeparator() && action->iconText().trimmed() == trimmed_text) return action;
  }
  return nullptr;
}

}  // namespace durori

// The text-only toolbar at the top of the main window: " Durori " (scan),
// "  Clear ", " Update* " and " Reboot* ", with " bc Test " and " uc Test "
// added in debug mode, and a separator before, between and after the
// buttons. The button texts keep their blanks exactly. Each button's action
// carries its command identifier as its data. GUI thread only.
#pragma once

#include "engine/command_tables.h"

#include <QToolBar>

#include <vector>

namespace durori {


// The toolbar with those entries; triggered buttons are reported through
// QToolBar::actionTriggered.
QToolBar* make_tool_bar(bool debug_mode, QWidget* parent);

// The button action whose text, without its blanks, is `trimmed_text`
// ("Update*"), or nullptr.
QAction* find_tool_bar_action(const QToolBar* tool_bar, const QString& trimmed_text);

}  // namespace durori

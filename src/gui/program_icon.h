// The program's icon, drawn at run time (the tool ships no image files): a
// desk phone's outline with its display, in a large size for the About box
// and a small one for the window and the tray. GUI thread only.
#pragma once

#include <QIcon>

namespace durori {

QIcon program_icon();

}  // namespace durori

// Screenshots of what the Windows window shows, for people to look at: a
// part of the screen (the window, its menus and tooltips included) saved as
// a PNG file. Used by the window tests under Wine on a virtual display.
// Window thread; no checks of the picture.
#pragma once

#include <windows.h>

#include <string>

namespace durori::testing {

// Saves the screen's rectangle (screen coordinates) as a PNG file; false when it could not.
bool save_screen_png(const RECT& area, const std::string& path);

}  // namespace durori::testing

// The window's dialogs on Windows: the About box (dialog template 104:
// "LDX Durori Version 1.084" in control 99, a notice in control 101, the
// program icon, an "OK" button), the exit question asked while phones
// download firmware (its text with the buttons "Close anyway" and
// "Cancel"), and the common save dialog of File > Export. Each is modal and
// owned by the main window; tests replace them through the window's options
// so that nothing blocks. Window thread only.
#pragma once

#include <windows.h>

#include <string>

namespace durori {

// The About box, modal.
void run_about_box(HWND owner);
// The same box, modeless (tests read its texts); the caller destroys it.
HWND create_about_box(HWND owner);

// Asks the question with the two buttons; true when the user chose to
// close anyway (the first button).
bool ask_close_anyway(HWND owner, const std::string& title, const std::string& text, const std::string& close_anyway,
                      const std::string& cancel);

// The common save dialog for a CSV file, starting at `suggested` (a full
// path); the chosen path, or empty when cancelled.
std::string choose_save_file(HWND owner, const std::string& suggested);

}  // namespace durori

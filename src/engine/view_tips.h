// What the windows say in words about their controls: the tooltips and
// accessible names of the toolbar buttons and of every list's column
// headers (" Durori " is the scan, "tc" and "pcb" are values a phone
// reports, ...), and the texts of the find bar, the header menu's
// "Reset columns" and the help key. The controls' own texts stay as they
// are; these only explain them. Plain constant data; any thread.
#pragma once

#include <string>

namespace durori {

// A toolbar button's tooltip, by command; empty for an unknown command.
std::string tool_bar_tip(int command);

// A column header's tooltip: section is the list's INI section
// ("StatusListView", "FirmwareListView", "LogListView", "SetListView");
// empty for an unknown list or column.
std::string column_tip(const char* section, int column);

// File menu item beside "Export device list...", and the find bar's parts.
inline constexpr char kFindMenuText[] = "Find...";
inline constexpr char kFindBarLabel[] = "Find:";
inline constexpr char kFindBarTip[] =
    "Show only the phones whose shown columns contain this text (letter case ignored; in \"mac\" the separators "
    "are ignored; a text ending in \".\" matches \"IP addr\" from its start). Esc closes the bar and shows every "
    "phone.";
inline constexpr char kTickOnlyShownText[] = "Tick only shown";
inline constexpr char kTickOnlyShownTip[] =
    "Tick the phones shown and untick every other phone, then start a job with \" Update* \" or \" Reboot* \".";
inline constexpr char kCloseFindBarTip[] = "Close the find bar and show every phone (Esc)";

// The header menu's last item.
inline constexpr char kResetColumnsText[] = "Reset columns";

// The help key (F1): the manual's address for the desktop's handler, and
// the box shown where no handler opens it.
inline constexpr char kManualUrl[] = "man:durori";
inline constexpr char kHelpBoxTitle[] = "Help";
inline constexpr char kHelpBoxText[] =
    "The manual of this program is its manual page: run\n\n    man durori\n\nin a terminal. \"man durori-cli\" "
    "describes the command-line tool.";
// Windows: the README beside the program; the box where it is missing.
inline constexpr char kReadmeFileName[] = "README.txt";
inline constexpr char kWindowsHelpBoxText[] =
    "The README.txt file beside durori.exe describes this program; it was not found.";

}  // namespace durori

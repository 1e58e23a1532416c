// The program's name, version and build texts, and the window title made of
// them: "LDX Durori 1.084 - (Oct 26 2020, 13:28:05)". The class name
// "LDXfinder" is the window's X11 class (the desktop entry's
// StartupWMClass), so the desktop groups and identifies its window; the
// desktop file name is the application ID the build defines (DURORI_APP_ID
// in CMakeLists.txt).
#pragma once

#include <string>

namespace durori {

inline constexpr char kProgramTitle[] = "LDX Durori";
inline constexpr char kVersionText[] = "1.084";
inline constexpr char kBuildText[] = " - (Oct 26 2020, 13:28:05)";
inline constexpr char kWindowClassName[] = "LDXfinder";
// The About box's second line.
inline constexpr char kAboutNotice[] = "Finds IP phones on the local network and updates their firmware.";

inline std::string window_title() {
  return std::string(kProgramTitle) + " " + kVersionText + kBuildText;
}

}  // namespace durori

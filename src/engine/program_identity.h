// The program's name, version and build texts, and the window title made of
// them: "LDX Durori 1.084 - (Oct 26 2020, 13:28:05)". The class name
// "LDXfinder" names the application to the desktop (X11 window class,
// desktop file name), so the desktop groups and identifies its window.
#pragma once

#include <string>

namespace durori {

inline constexpr char kProgramTitle[] = "LDX Durori";
inline constexpr char kVersionText[] = "1.084";
inline constexpr char kBuildText[] = " - (Oct 26 2020, 13:28:05)";
inline constexpr char kWindowClassName[] = "LDXfinder";

inline std::string window_title() {
  return std::string(kProgramTitle) + " " + kVersionText + kBuildText;
}

}  // namespace durori

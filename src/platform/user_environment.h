// What the program learns about its user from the system: environment
// variables (the XDG base folders; on Windows %APPDATA% and friends), the
// home folder and, on Windows, the folder the installer recorded. Read once at
// start-up to decide where the INI file, the firmware folder and the log
// files live. Keeps no state; any thread.
#pragma once

#include <string>

namespace durori {

// The value of an environment variable; empty when it is unset.
std::string environment_value(const char* name);

// The user's home folder: $HOME when it is an absolute path, otherwise the
// folder the password database gives for the user; empty when neither
// tells.
std::string home_folder();

// The folder the Windows installer recorded for this machine
// (HKLM\Software\LDX Durori, value InstallDir, in the 64-bit view); empty
// when there is none, and always on other systems.
std::string recorded_install_folder();

}  // namespace durori

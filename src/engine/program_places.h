// Where this run keeps its INI file, firmware folder and log files, decided
// once at start-up from the program file and the user's environment.
//
// A program that runs from the folder the build installs programs to
// (CMAKE_INSTALL_PREFIX/bin, compiled in) or from anywhere under /usr or
// /opt is installed: its places are the user's XDG folders
// ($XDG_CONFIG_HOME/durori/durori.ini, $XDG_DATA_HOME/durori/gzf/,
// $XDG_STATE_HOME/durori/). Anywhere else the program is portable and keeps
// everything beside itself. An installed program whose user has no home
// folder and no XDG variables falls back to the portable places.
//
// On Windows a program in the folder the installer wrote (its marker file
// beside the program, or HKLM\Software\LDX Durori InstallDir) or anywhere
// under a Program Files folder is installed: %APPDATA%\durori\durori.ini,
// %LOCALAPPDATA%\durori\gzf\ and %LOCALAPPDATA%\durori\logs\; without
// those variables it falls back to the portable places. The rule of each
// system lives in program_places_<system>.cpp.
//
// Main thread, before the Runtime exists; both programs (window and
// command line) use it.
#pragma once

#include "base/program_paths.h"

#include <string>

namespace durori {

// The places for the given program file (normally program_file_path()).
ProgramPaths program_places(const std::string& program_file);

// The folder a program of this build is installed to: the compiled-in
// CMAKE_INSTALL_PREFIX/bin (used by the POSIX rule).
std::string install_bin_dir();

// Creates the folder of an installed run's INI file, so that the first
// writes of a first run land. The firmware folder is made by the Runtime,
// the log folder when a log file opens. Nothing to do for a portable run.
void prepare_program_places(const ProgramPaths& paths);

}  // namespace durori

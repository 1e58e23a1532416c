// The rules that derive the program's own places from the program file.
//
// Portable (the program anywhere else): the INI file beside the program
// file (same name, extension ".ini"), the log files in the program's
// folder, the firmware folder "gzf/" inside it. Installed (the program in
// the folder it was installed to, or anywhere under /usr or /opt): the
// user's folders after the XDG base-directory rules, each with a folder
// "durori" of its own: the INI file "durori.ini" in the configuration
// folder, "gzf/" in the data folder, the log files in the state folder.
//
// Pure functions over text; the caller reads the environment, decides which
// places a run uses and hands them to the engine.
#pragma once

#include <string>

namespace durori {

struct ProgramPaths {
  std::string program_file;
  std::string ini_path;      // portable: program file with its extension replaced by ".ini"
  std::string program_dir;   // the program file's folder, with its trailing separator
  std::string firmware_dir;  // portable: program_dir + "gzf/" ("gzf\" when the folder ends with '\')
  std::string log_dir;       // where the log files go; portable: program_dir
  bool installed = false;    // the places lie in the user's folders
};

// Derives the portable places from a program file path: "/opt/d/durori"
// gives "/opt/d/durori.ini", "/opt/d/" and "/opt/d/gzf/";
// "/opt/d/durori.exe" gives "/opt/d/durori.ini"; "D:\Tools\durori.exe" gives
// "D:\Tools\gzf\". A dot in a folder name is not an extension.
ProgramPaths derive_program_paths(const std::string& program_file);

// Portable places for a program directory alone (tests, tools): the program
// file is taken to be "durori" in it.
ProgramPaths program_paths_in(const std::string& program_dir);

// The user's base folders, without a trailing '/'. Each is the XDG
// variable's value when that is an absolute path (a relative or empty value
// is ignored, as the base-directory rules say), otherwise its default under
// the home folder: ".config", ".local/share", ".local/state". Empty when
// neither gives one (no variable and no home folder).
struct UserFolders {
  std::string config_home;
  std::string data_home;
  std::string state_home;
};
UserFolders user_folders(const std::string& home, const std::string& xdg_config_home,
                         const std::string& xdg_data_home, const std::string& xdg_state_home);

// Whether the program file counts as installed: it lies in install_bin_dir
// (the folder the build installs programs to; empty for none) or anywhere
// under /usr or /opt. Paths are compared as written, after dropping a
// trailing '/': the program file's path is expected to be canonical.
bool is_installed_program(const std::string& program_file, const std::string& install_bin_dir);

// The installed places for the program file: "<config>/durori/durori.ini",
// "<data>/durori/gzf/", "<state>/durori/". Each of the three folders must
// be given.
ProgramPaths installed_program_paths(const std::string& program_file, const UserFolders& folders);

}  // namespace durori

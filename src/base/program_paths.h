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
// On Windows the same two ways, with Windows' own folders: installed (the
// program in the folder the installer wrote, which it marks, or anywhere
// under a Program Files folder): the INI file "%APPDATA%\durori\durori.ini",
// the firmware folder "%LOCALAPPDATA%\durori\gzf\", the log files in
// "%LOCALAPPDATA%\durori\logs\"; anywhere else portable, as above.
//
// Pure functions over text; the caller reads the environment, decides which
// places a run uses and hands them to the engine.
#pragma once

#include <string>
#include <vector>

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

// What the Windows rule looks at, gathered by the caller from the system.
struct WindowsInstallFacts {
  bool marker_beside = false;             // the installer's marker file lies beside the program
  std::string recorded_install_dir;       // HKLM\Software\LDX Durori InstallDir; empty for none
  std::vector<std::string> program_files; // %ProgramFiles%, %ProgramW6432%, %ProgramFiles(x86)%; empty ones ignored
};

// The name of the marker file the installer writes beside the programs.
extern const char kInstalledMarkerName[];

// Whether a Windows program file counts as installed: the installer's
// marker lies beside it, it lies in the recorded install folder, or it lies
// anywhere under one of the Program Files folders. Paths compare as Windows
// compares them: letters in either case, '/' and '\' alike, a trailing
// separator dropped.
bool is_installed_windows_program(const std::string& program_file, const WindowsInstallFacts& facts);

// The installed places of a Windows program: "<roaming>\durori\durori.ini",
// "<local>\durori\gzf\", "<local>\durori\logs\" (roaming: %APPDATA%,
// local: %LOCALAPPDATA%; both must be given).
ProgramPaths installed_windows_program_paths(const std::string& program_file, const std::string& roaming,
                                             const std::string& local);

}  // namespace durori

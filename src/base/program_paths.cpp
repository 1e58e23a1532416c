/*
 * Turns a program file path into the places the program uses. derive_program_paths splits the path
 * at its last '/' or '\' and builds the portable INI, firmware and log places from folder and
 * name. The installed variants start from that result and replace those three places with ones
 * under the user's folders. The installed checks decide between the two from text alone: Unix
 * paths as written, Windows paths through windows_key.
 */
#include "base/program_paths.h"

namespace durori {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The offset of the file name in a path (just after the last separator).
size_t name_start(const std::string& path) {
  // Scanning from the end returns the index after the last separator: "/opt/d/durori" gives 7, and
  // a path without any separator gives 0.
  for (size_t i = path.size(); i > 0; --i) {
    if (is_separator(path[i - 1])) return i;
  }
  return 0;
}

// Never removes the last character, so "/usr/bin//" becomes "/usr/bin" and "/" stays "/"; a
// trailing '\' is kept.
std::string without_trailing_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// An XDG variable's value when it is absolute, otherwise home + fallback.
std::string base_folder(const std::string& value, const std::string& home, const char* fallback) {
  if (!value.empty() && value.front() == '/') return without_trailing_slash(value);
  if (home.empty() || home.front() != '/') return {};
  const std::string base = without_trailing_slash(home);
  // A home of "/" would otherwise give "//.config"; with it dropped the result is "/.config".
  return (base == "/" ? std::string() : base) + "/" + fallback;
}

constexpr char kFolderName[] = "durori";

// A Windows path as Windows compares it: lower-case ASCII letters, '\\' for
// '/', no trailing separator (a drive's root keeps its own, "c:\\").
std::string windows_key(const std::string& path) {
  std::string key;
  key.reserve(path.size());
  for (char c : path) {
    if (c == '/') c = '\\';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    key += c;
  }
  while (key.size() > 1 && key.back() == '\\' && !(key.size() == 3 && key[1] == ':')) key.pop_back();
  return key;
}

std::string with_backslash(std::string folder) {
  while (!folder.empty() && is_separator(folder.back())) folder.pop_back();
  return folder + '\\';
}

}  // namespace

const char kInstalledMarkerName[] = "durori-installed.txt";

ProgramPaths derive_program_paths(const std::string& program_file) {
  ProgramPaths p;
  p.program_file = program_file;

  const size_t name = name_start(program_file);
  size_t dot = program_file.find_last_of('.');
  // A dot marks an extension only inside the file name: in "/opt/d.x/durori" the dot at 6 lies
  // before the name start 9, so the INI is "/opt/d.x/durori.ini", not "/opt/d.ini".
  bool has_extension = dot != std::string::npos && dot >= name;
  p.ini_path = (has_extension ? program_file.substr(0, dot) : program_file) + ".ini";

  p.program_dir = program_file.substr(0, name);
  // A bare file name has no folder part; "./" keeps program_dir ending in a separator, which the
  // next line reads with back(), giving "./gzf/".
  if (p.program_dir.empty()) p.program_dir = "./";
  // The firmware folder ends with the separator the program's folder uses
  // ("D:\Tools\gzf\" on Windows).
  p.firmware_dir = p.program_dir + "gzf" + p.program_dir.back();
  p.log_dir = p.program_dir;
  return p;
}

ProgramPaths program_paths_in(const std::string& program_dir) {
  std::string dir = program_dir;
  if (dir.empty() || !is_separator(dir.back())) dir += '/';
  return derive_program_paths(dir + "durori");
}

UserFolders user_folders(const std::string& home, const std::string& xdg_config_home,
                         const std::string& xdg_data_home, const std::string& xdg_state_home) {
  return {base_folder(xdg_config_home, home, ".config"), base_folder(xdg_data_home, home, ".local/share"),
          base_folder(xdg_state_home, home, ".local/state")};
}

bool is_installed_program(const std::string& program_file, const std::string& install_bin_dir) {
  // The trailing '/' in each prefix keeps a folder such as "/usrx/" from matching.
  if (starts_with(program_file, "/usr/") || starts_with(program_file, "/opt/")) return true;
  if (install_bin_dir.empty()) return false;
  // "/home/u/bin/durori" gives "/home/u/bin", compared with the install folder stripped the same
  // way; a file name without a separator has an empty folder and never matches.
  const std::string folder = without_trailing_slash(program_file.substr(0, name_start(program_file)));
  return !folder.empty() && folder == without_trailing_slash(install_bin_dir);
}

bool is_installed_windows_program(const std::string& program_file, const WindowsInstallFacts& facts) {
  if (facts.marker_beside) return true;
  const std::string folder = windows_key(program_file.substr(0, name_start(program_file)));
  if (folder.empty()) return false;
  if (!facts.recorded_install_dir.empty() && folder == windows_key(facts.recorded_install_dir)) return true;
  // Both sides end in '\' before the prefix test, so "c:\program files\durori\" lies under
  // "c:\program files\" but "c:\program files2\durori\" does not; a drive root already ends in
  // one.
  const std::string inside = folder.back() == '\\' ? folder : folder + '\\';
  for (const std::string& program_files : facts.program_files) {
    if (program_files.empty()) continue;
    std::string under = windows_key(program_files);
    if (under.back() != '\\') under += '\\';
    if (inside.rfind(under, 0) == 0) return true;
  }
  return false;
}

ProgramPaths installed_windows_program_paths(const std::string& program_file, const std::string& roaming,
                                             const std::string& local) {
  ProgramPaths p = derive_program_paths(program_file);
  // program_file and program_dir stay as derived above; only the INI, firmware and log places move
  // into the durori folders.
  const std::string own_local = with_backslash(local) + kFolderName + '\\';
  p.ini_path = with_backslash(roaming) + kFolderName + '\\' + kFolderName + ".ini";
  p.firmware_dir = own_local + "gzf\\";
  p.log_dir = own_local + "logs\\";
  p.installed = true;
  return p;
}

ProgramPaths installed_program_paths(const std::string& program_file, const UserFolders& folders) {
  ProgramPaths p = derive_program_paths(program_file);
  p.ini_path = folders.config_home + "/" + kFolderName + "/" + kFolderName + ".ini";
  p.firmware_dir = folders.data_home + "/" + kFolderName + "/gzf/";
  p.log_dir = folders.state_home + "/" + kFolderName + "/";
  p.installed = true;
  return p;
}

}  // namespace durori

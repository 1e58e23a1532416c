#include "base/program_paths.h"

namespace durori {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

ProgramPaths derive_program_paths(const std::string& program_file) {
  ProgramPaths p;
  p.program_file = program_file;

  size_t name_start = 0;
  for (size_t i = program_file.size(); i > 0; --i) {
    if (is_separator(program_file[i - 1])) {
      name_start = i;
      break;
    }
  }
  size_t dot = program_file.find_last_of('.');
  bool has_extension = dot != std::string::npos && dot >= name_start;
  p.ini_path = (has_extension ? program_file.substr(0, dot) : program_file) + ".ini";

  p.program_dir = program_file.substr(0, name_start);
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

}  // namespace durori

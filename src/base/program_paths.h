// The rules that derive the program's own places from the program file: the
// INI file beside it (same name, extension ".ini"), the program directory
// that holds the log files, and the firmware folder "gzf/" inside it.
//
// Pure functions over text; the caller decides which places a run uses and
// hands them to the engine.
#pragma once

#include <string>

namespace durori {

struct ProgramPaths {
  std::string program_file;
  std::string ini_path;      // program file with its extension replaced by ".ini"
  std::string program_dir;   // the program file's folder, with its trailing separator
  std::string firmware_dir;  // program_dir + "gzf/" ("gzf\" when the folder ends with '\')
  std::string log_dir;       // where the log files go: program_dir
};

// Derives the places from a program file path: "/opt/d/durori" gives
// "/opt/d/durori.ini", "/opt/d/" and "/opt/d/gzf/"; "/opt/d/durori.exe" gives
// "/opt/d/durori.ini"; "D:\Tools\durori.exe" gives "D:\Tools\gzf\". A dot in
// a folder name is not an extension.
ProgramPaths derive_program_paths(const std::string& program_file);

// Places for a program directory alone (tests, tools): the program file is
// taken to be "durori" in it.
ProgramPaths program_paths_in(const std::string& program_dir);

}  // namespace durori

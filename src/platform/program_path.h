// Where the running program file lives. The INI file, the log files and the
// firmware folder are all placed beside it, so this is asked once at start.
#pragma once

#include <string>

namespace durori {

// Full path of the running program file (/proc/self/exe on Linux), or an
// empty text when the system cannot tell.
std::string program_file_path();

}  // namespace durori

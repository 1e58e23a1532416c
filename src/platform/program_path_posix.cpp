/*
 * Reads the /proc/self/exe link; readlink writes no terminator, so the path is the n bytes it
 * returned, and an error gives an empty text.
 */
#include "platform/program_path.h"

#include <climits>
#include <unistd.h>

namespace durori {

std::string program_file_path() {
  char buf[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace durori

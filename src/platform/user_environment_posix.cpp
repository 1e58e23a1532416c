/*
 * POSIX side of the user-environment queries: environment values come straight from getenv, and
 * the home folder falls back from $HOME to the password-database entry of the current user when
 * $HOME is not an absolute path.
 */
#include "platform/user_environment.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace durori {

std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string home_folder() {
  std::string home = environment_value("HOME");
  // An empty or relative $HOME, such as "~", is ignored and the password database is asked
  // instead.
  if (!home.empty() && home.front() == '/') return home;

  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system states no limit; a 16384-byte buffer is used then.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

std::string recorded_install_folder() { return {}; }

}  // namespace durori

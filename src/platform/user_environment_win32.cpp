#include "platform/user_environment.h"

#include "platform/wide_text_win32.h"

#include <windows.h>

#include <vector>

namespace durori {

std::string environment_value(const char* name) {
  const std::wstring wide_name = to_wide(name);
  DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::vector<wchar_t> value(size);
  DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  if (n == 0 || n >= size) return {};
  return to_utf8(std::wstring_view(value.data(), n));
}

std::string home_folder() { return environment_value("USERPROFILE"); }

}  // namespace durori

/*
 * Windows side of the user-environment queries: each value is read through wide-character calls,
 * first to learn the size and then to fill a buffer of that size, and is returned as UTF-8; the
 * home folder is simply %USERPROFILE%.
 */
#include "platform/user_environment.h"

#include "platform/wide_text_win32.h"

#include <windows.h>

#include <vector>

namespace durori {

std::string environment_value(const char* name) {
  const std::wstring wide_name = to_wide(name);
  // Called with no buffer, it returns the size needed including the terminating NUL; 0 is taken as
  // unset.
  DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::vector<wchar_t> value(size);
  DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  // On success n excludes the NUL, so n >= size means the value grew between the two calls; it is
  // then treated as unset.
  if (n == 0 || n >= size) return {};
  return to_utf8(std::wstring_view(value.data(), n));
}

std::string home_folder() { return environment_value("USERPROFILE"); }

std::string recorded_install_folder() {
  DWORD bytes = 0;
  const DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\LDX Durori", L"InstallDir", flags, nullptr, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      bytes < sizeof(wchar_t)) {
    return {};
  }
  // One character beyond the reported size leaves room for a terminating NUL.
  std::vector<wchar_t> value(bytes / sizeof(wchar_t) + 1);
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\LDX Durori", L"InstallDir", flags, nullptr, value.data(),
                     &bytes) != ERROR_SUCCESS) {
    return {};
  }
  const size_t length = bytes / sizeof(wchar_t);
  // The byte count includes the terminating NUL, which is dropped: 20 bytes are 10 characters, of
  // which 9 are returned.
  return to_utf8(std::wstring_view(value.data(), length > 0 ? length - 1 : 0));
}

}  // namespace durori

/*
 * Converts between UTF-8 and UTF-16 with the Win32 code-page calls, each run twice, once to
 * measure and once to write. WidePath first tries its fixed 1024-character buffer and only when
 * that fails converts again into a heap string.
 */
#include "platform/wide_text_win32.h"

#include <windows.h>

#include <iterator>

namespace durori {

std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length = static_cast<int>(utf8.size());
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  // Input the system rejects yields an empty string rather than an error.
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), n);
  return wide;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string utf8(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

WidePath::WidePath(const char* utf8) {
  short_[0] = L'\0';
  if (utf8 == nullptr || utf8[0] == '\0') return;
  // -1: the terminating NUL is converted too.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, short_, static_cast<int>(std::size(short_)));
  // n is 0 when the path with its NUL does not fit the buffer, or cannot be converted.
  if (n > 0) return;
  // Reset so that, when to_wide also returns empty, c_str() yields an empty path.
  short_[0] = L'\0';
  long_ = to_wide(utf8);
}

}  // namespace durori

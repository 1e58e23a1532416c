#include "platform/program_path.h"

#include "platform/wide_text_win32.h"

#include <windows.h>

#include <string>

namespace durori {

std::string program_file_path() {
  // The buffer grows until the whole path fits (long paths exceed MAX_PATH).
  for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
    std::wstring buffer(size, L'\0');
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), size);
    if (n == 0) return {};
    if (n < size) {
      buffer.resize(n);
      return to_utf8(buffer);
    }
  }
  return {};
}

}  // namespace durori

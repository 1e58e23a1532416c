// The Windows stand-in program of the launch tests (see argv_recorder.h):
// copied under the name a test gives it, it records the arguments it was
// started with, as Windows splits its command line (CommandLineToArgvW), in
// "<its own path without .exe>.args": their count, then each argument, every
// item ended by a NUL byte, UTF-8. Written aside, then renamed into place.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t* wide) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string text(static_cast<size_t>(n - 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr);
  return text;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr) return 1;
  std::string record = std::to_string(argc - 1);
  record.push_back('\0');
  for (int i = 1; i < argc; ++i) {
    record += utf8(argv[i]);
    record.push_back('\0');
  }
  wchar_t self[32768];
  DWORD n = ::GetModuleFileNameW(nullptr, self, 32768);
  std::wstring path(self, n);
  if (path.size() > 4 && _wcsicmp(path.c_str() + path.size() - 4, L".exe") == 0) path.resize(path.size() - 4);
  const std::wstring out = path + L".args";
  const std::wstring temp = out + L".tmp";
  HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  bool ok = ::WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr) &&
            written == record.size();
  ::CloseHandle(file);
  return ok && ::MoveFileExW(temp.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}

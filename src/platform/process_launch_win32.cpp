// Starting programs on Windows: ShellExecuteW with the verb "open", no owner
// window and the normal show mode. The arguments become one command line
// quoted by the rules programs split it back by (CommandLineToArgvW and the
// C runtime), so every argument arrives as exactly one argv element.
#include "platform/process_launch.h"

#include "platform/wide_text_win32.h"

#include <windows.h>
#include <shellapi.h>

namespace durori {
namespace {

// Appends one argument, quoted when it is empty or holds blanks or quotes.
// Backslashes double only where a quote follows them.
void append_argument(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

bool shell_open(const std::wstring& file, const std::wstring& parameters) {
  HINSTANCE result = ::ShellExecuteW(nullptr, L"open", file.c_str(), parameters.empty() ? nullptr : parameters.c_str(),
                                     nullptr, SW_SHOWNORMAL);
  // Values above 32 mean success.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace

bool launch_detached(const std::string& program, const std::vector<std::string>& args) {
  if (program.empty()) return false;
  std::wstring parameters;
  for (const std::string& arg : args) append_argument(parameters, to_wide(arg));
  return shell_open(to_wide(program), parameters);
}

bool open_with_desktop(const std::string& target) {
  if (target.empty()) return false;
  return shell_open(to_wide(target), std::wstring());
}

}  // namespace durori

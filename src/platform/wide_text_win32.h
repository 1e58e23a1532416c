// UTF-8 text of the program to and from the UTF-16 text of the wide-character
// Win32 calls, used only by the Windows sources of this folder: every file
// name, adapter name and command line crosses the system edge through these
// two functions, so any name works whatever the system's code page is.
// Invalid input is replaced, never fatal. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace durori {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// A path converted for one wide-character call, in a buffer of its own for
// paths of ordinary length, so that opening a file per datagram allocates
// nothing; a longer path takes the heap.
class WidePath {
 public:
  explicit WidePath(const char* utf8);
  WidePath(const WidePath&) = delete;
  WidePath& operator=(const WidePath&) = delete;
  const wchar_t* c_str() const { return long_.empty() ? short_ : long_.c_str(); }

 private:
  wchar_t short_[1024];
  std::wstring long_;
};

}  // namespace durori

/*
 * Keeps the process-wide firmware folder and decides which names may be joined to it. A name
 * passes only when it is not "." or "..", every byte is printable and not a separator, and it
 * neither ends in a dot or blank nor is a device name. gzf_name_is_bare only judges a name, while
 * gzf_path_of applies the same rule as it copies the name after the folder.
 */
#include "firmware/firmware_name.h"

#include <cstring>
#include <string>

namespace durori {
namespace {

// A function-local static, so the folder exists on first use whatever order other statics start
// in.
std::string& folder_record() {
  static std::string folder;
  return folder;
}

bool is_name_byte(unsigned char c) {
  return c >= 0x20 && c != 0x7F && c != '/' && c != '\\' && c != ':';
}

bool is_dot_name(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A name Windows would change (a trailing dot or blank is dropped) or take as
// a device is never joined.
bool is_refused_name(const char* name, size_t length) {
  // length must be at least 1, because both callers reject an empty name before getting here.
  const char last = name[length - 1];
  return last == '.' || last == ' ' || is_reserved_device_name(name);
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool is_reserved_device_name(const char* name) {
  if (name == nullptr) return false;
  // The stem: up to the first dot, without the blanks before it.
  size_t stem = 0;
  while (name[stem] != '\0' && name[stem] != '.') ++stem;
  while (stem > 0 && name[stem - 1] == ' ') --stem;
  // For "nul .gzf" the stem stops at the dot (4), then the blank is dropped, giving 3 and the word
  // "NUL".
  char word[8];
  if (stem < 3 || stem >= sizeof word) return false;
  for (size_t i = 0; i < stem; ++i) word[i] = upper(name[i]);
  word[stem] = '\0';
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices) {
    if (std::strcmp(word, device) == 0) return true;
  }
  // COM and LPT count only with one digit 1 to 9 after them, so "COM0" and "COM10" are not
  // devices.
  return stem == 4 && (std::strncmp(word, "COM", 3) == 0 || std::strncmp(word, "LPT", 3) == 0) && word[3] >= '1' &&
         word[3] <= '9';
}

void set_firmware_folder(std::string folder) { folder_record() = std::move(folder); }

const std::string& firmware_folder() { return folder_record(); }

bool gzf_name_is_bare(const char* name) {
  if (name == nullptr || name[0] == '\0' || is_dot_name(name)) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    if (!is_name_byte(*p)) return false;
  }
  return !is_refused_name(name, std::strlen(name));
}

bool gzf_path_of(const char* name, char (&path)[kGzfPathMax]) {
  path[0] = '\0';
  if (name == nullptr || name[0] == '\0' || is_dot_name(name)) return false;
  const std::string& folder = firmware_folder();
  if (folder.size() >= kGzfPathMax) return false;
  std::memcpy(path, folder.data(), folder.size());
  // The name is checked as it is copied (this runs for every block served).
  char* out = path + folder.size();
  // last is the slot kept for the terminating zero; reaching it with a name byte still to copy
  // means the join does not fit.
  char* const last = path + kGzfPathMax - 1;
  for (const char* p = name; *p != '\0'; ++p, ++out) {
    if (out == last || !is_name_byte(static_cast<unsigned char>(*p))) {
      path[0] = '\0';
      return false;
    }
    *out = *p;
  }
  *out = '\0';
  if (is_refused_name(name, static_cast<size_t>(out - path) - folder.size())) {
    path[0] = '\0';
    return false;
  }
  return true;
}

}  // namespace durori

#include "firmware/firmware_name.h"

#include <cstring>
#include <string>

namespace durori {
namespace {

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

}  // namespace

void set_firmware_folder(std::string folder) { folder_record() = std::move(folder); }

const std::string& firmware_folder() { return folder_record(); }

bool gzf_name_is_bare(const char* name) {
  if (name == nullptr || name[0] == '\0' || is_dot_name(name)) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    if (!is_name_byte(*p)) return false;
  }
  return true;
}

bool gzf_path_of(const char* name, char (&path)[kGzfPathMax]) {
  path[0] = '\0';
  if (name == nullptr || name[0] == '\0' || is_dot_name(name)) return false;
  const std::string& folder = firmware_folder();
  if (folder.size() >= kGzfPathMax) return false;
  std::memcpy(path, folder.data(), folder.size());
  // The name is checked as it is copied (this runs for every block served).
  char* out = path + folder.size();
  char* const last = path + kGzfPathMax - 1;
  for (const char* p = name; *p != '\0'; ++p, ++out) {
    if (out == last || !is_name_byte(static_cast<unsigned char>(*p))) {
      path[0] = '\0';
      return false;
    }
    *out = *p;
  }
  *out = '\0';
  return true;
}

}  // namespace durori

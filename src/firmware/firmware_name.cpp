#include "firmware/firmware_name.h"

#include <cstring>
#include <string>

namespace durori {
namespace {

std::string& folder_record() {
  static std::string folder;
  return folder;
}

}  // namespace

void set_firmware_folder(std::string folder) { folder_record() = std::move(folder); }

const std::string& firmware_folder() { return folder_record(); }

bool gzf_name_is_bare(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    if (*p < 0x20 || *p == 0x7F || *p == '/' || *p == '\\' || *p == ':') return false;
  }
  return true;
}

bool gzf_path_of(const char* name, char (&path)[kGzfPathMax]) {
  path[0] = '\0';
  if (!gzf_name_is_bare(name)) return false;
  const std::string& folder = firmware_folder();
  const size_t name_length = std::strlen(name);
  if (folder.size() + name_length >= kGzfPathMax) return false;
  std::memcpy(path, folder.data(), folder.size());
  std::memcpy(path + folder.size(), name, name_length + 1);
  return true;
}

}  // namespace durori

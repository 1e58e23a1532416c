#include "firmware/gzf_file.h"

#include "firmware/firmware_name.h"
#include "platform/files.h"

#include <cstdint>
#include <cstring>

namespace durori {
namespace {

// Opens a firmware file for reading; not open when the name is refused, the
// file cannot be opened, or is not a plain file inside the firmware folder
// (a link out of it, a FIFO, a device, a folder; judged on the opened file).
// A FIFO in the folder never stalls the caller.
File open_firmware(const char* name) {
  char path[kGzfPathMax];
  if (!gzf_path_of(name, path)) return File();
  return File::open_inside_folder(path, firmware_folder().c_str());
}

char fold(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// The first occurrence of key (lower case) in text, in any letter case.
const char* find_key(const char* text, const char* key) {
  const size_t key_length = std::strlen(key);
  for (const char* p = text; *p != '\0'; ++p) {
    size_t i = 0;
    while (i < key_length && fold(static_cast<unsigned char>(p[i])) == key[i]) ++i;
    if (i == key_length) return p;
  }
  return nullptr;
}

void take_field(const char* head, const char* key, char (&out)[kGzfFieldMax + 1]) {
  size_t n = 0;
  if (const char* found = find_key(head, key)) {
    const unsigned char* value = reinterpret_cast<const unsigned char*>(found + std::strlen(key));
    while (n < kGzfFieldMax && value[n] >= 0x20) {
      out[n] = static_cast<char>(value[n]);
      ++n;
    }
  }
  out[n] = '\0';
}

}  // namespace

int gzf_read_head(const char* name, char (&head)[kGzfHeadBufferSize]) {
  head[0] = '\0';
  File file = open_firmware(name);
  if (!file.is_open()) return 0;
  const size_t count = file.read_at(head, kGzfHeadMax, 0);
  head[count] = '\0';
  return static_cast<int>(count);
}

bool gzf_is_valid(const char* head) {
  if (std::strncmp(head, kGzfTag, sizeof kGzfTag - 1) != 0) return false;
  return std::strstr(head + (sizeof kGzfTag - 1), kGzfHeaderEnd) != nullptr;
}

GzfHeader gzf_parse_header(const char* head) {
  GzfHeader header;
  take_field(head, "version:", header.version);
  take_field(head, "pcb:", header.pcb);
  take_field(head, "rom:", header.rom);
  take_field(head, "system:", header.system);
  take_field(head, "logo:", header.logo);
  take_field(head, "line:", header.line);
  take_field(head, "crc32:", header.crc32);
  return header;
}

bool gzf_file_refused(const char* name) {
  if (!gzf_name_is_bare(name)) return true;
  return open_firmware(name).status() == File::Status::Refused;
}

int gzf_file_size(const char* name) {
  File file = open_firmware(name);
  const int64_t size = file.plain_file_size();
  return size < 0 ? 0 : static_cast<int>(static_cast<uint32_t>(size));
}

int gzf_read_block(const char* name, int offset, int length, char* buffer) {
  if (offset < 0 || length <= 0) return 0;
  File file = open_firmware(name);
  return static_cast<int>(file.read_at(buffer, static_cast<size_t>(length), offset));
}

int gzf_read_block(const char* name, int offset, int length, char* buffer, std::int64_t* file_size) {
  *file_size = -1;
  if (offset < 0 || length <= 0) return 0;
  File file = open_firmware(name);
  if (!file.is_open()) return 0;
  *file_size = file.plain_file_size();
  return static_cast<int>(file.read_at(buffer, static_cast<size_t>(length), offset));
}

}  // namespace durori

#include "firmware/gzf_file.h"

#include "firmware/firmware_name.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace durori {
namespace {

// Opens a firmware file for reading; -1 when the name is refused or the file
// cannot be opened. O_NONBLOCK keeps a FIFO in the folder from stalling the
// caller (reading one then fails); it changes nothing for plain files.
int open_firmware(const char* name) {
  char path[kGzfPathMax];
  if (!gzf_path_of(name, path)) return -1;
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Reads up to length bytes at offset, going on after short reads; stops at
// the end of the file or at an error. Returns the bytes read.
int read_at(int fd, char* buffer, int length, off_t offset) {
  int total = 0;
  while (total < length) {
    ssize_t n = ::pread(fd, buffer + total, static_cast<size_t>(length - total), offset + total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<int>(n);
  }
  return total;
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
  int fd = open_firmware(name);
  if (fd < 0) return 0;
  int count = read_at(fd, head, kGzfHeadMax, 0);
  ::close(fd);
  head[count] = '\0';
  return count;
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

int gzf_file_size(const char* name) {
  int fd = open_firmware(name);
  if (fd < 0) return 0;
  struct stat status;
  int size = 0;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    size = static_cast<int>(static_cast<unsigned>(status.st_size));
  }
  ::close(fd);
  return size;
}

int gzf_read_block(const char* name, int offset, int length, char* buffer) {
  if (offset < 0 || length <= 0) return 0;
  int fd = open_firmware(name);
  if (fd < 0) return 0;
  int count = read_at(fd, buffer, length, static_cast<off_t>(offset));
  ::close(fd);
  return count;
}

}  // namespace durori

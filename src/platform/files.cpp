/*
 * Holds File's system-independent parts, destruction and move, and read_whole_file, built on
 * open_for_reading, plain_file_size and read_next.
 */
#include "platform/files.h"

#include <algorithm>
#include <string>

// What the file facility builds on its own system calls alone, the same on
// every system.

namespace durori {

File::~File() { close(); }

File::File(File&& other) noexcept : handle_(other.handle_), status_(other.status_) {
  // The moved-from File is left closed with Status::Failed, so its destructor closes nothing.
  other.handle_ = kNoHandle;
  other.status_ = Status::Failed;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    status_ = other.status_;
    other.handle_ = kNoHandle;
    other.status_ = Status::Failed;
  }
  return *this;
}

File::Status read_whole_file(const std::string& path, size_t max_bytes, std::string& out, bool* too_big) {
  out.clear();
  if (too_big) *too_big = false;
  File file = File::open_for_reading(path.c_str());
  if (!file.is_open()) return file.status();
  if (file.plain_file_size() < 0) return File::Status::Failed;
  char chunk[65536];
  for (;;) {
    long n = file.read_next(chunk, sizeof chunk);
    if (n < 0) return File::Status::Failed;
    if (n == 0) break;
    // take is how much still fits under max_bytes; e.g. with max_bytes 100000 and 65536 bytes
    // already held, a full second chunk keeps 34464 bytes and sets *too_big.
    size_t take = std::min(static_cast<size_t>(n), max_bytes - out.size());
    out.append(chunk, take);
    if (take < static_cast<size_t>(n)) {
      if (too_big) *too_big = true;
      break;
    }
  }
  return File::Status::Open;
}

}  // namespace durori

#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace durori {
namespace {

int fd_of(intptr_t handle) { return static_cast<int>(handle); }

bool write_all_fd(int fd, const char* bytes, size_t n, off_t offset, bool positioned) {
  while (n > 0) {
    ssize_t written = positioned ? ::pwrite(fd, bytes, n, offset) : ::write(fd, bytes, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    n -= static_cast<size_t>(written);
    offset += written;
  }
  return true;
}

bool copy_contents(int in, int out) {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!write_all_fd(out, buffer.data(), static_cast<size_t>(n), 0, false)) return false;
  }
}

// The file a path finally names: symbolic links are followed (also dangling
// ones), so that the link itself survives a replace.
std::filesystem::path resolve_links(const std::filesystem::path& path) {
  std::filesystem::path p = path;
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(p, ec)) break;
    std::filesystem::path target = std::filesystem::read_symlink(p, ec);
    if (ec) break;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  return p;
}

// Writes the new text beside the file and renames it over the file.
bool replace_by_rename(const std::filesystem::path& target, std::string_view bytes, const struct stat* old_stat) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path dir = target.parent_path();
  std::string base = target.filename().string();
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = "." + base + "." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1)) +
                       ".tmp";
    std::filesystem::path temp = dir.empty() ? std::filesystem::path(name) : dir / name;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    bool ok = write_all_fd(fd, bytes.data(), bytes.size(), 0, true);
    if (ok && old_stat) {
      // Keep the file's permissions and, where allowed, its owner.
      ok = ::fchmod(fd, old_stat->st_mode & 07777) == 0;
      if (::fchown(fd, old_stat->st_uid, old_stat->st_gid) != 0) { /* not ours to give */
      }
    }
    // No fsync: the window placement and ~45 column widths are written one
    // by one at exit, and a sync each would add half a second to closing.
    // Replacing by rename never leaves a half-written file behind.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
  }
  return false;
}

// Rewrites an existing file in place; on a failed write the old bytes go back.
bool rewrite_in_place(const std::filesystem::path& target, std::string_view bytes, std::string_view old_bytes) {
  int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write_all_fd(fd, bytes.data(), bytes.size(), 0, true) &&
            ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  if (!ok) {
    write_all_fd(fd, old_bytes.data(), old_bytes.size(), 0, true);
    if (::ftruncate(fd, static_cast<off_t>(old_bytes.size())) != 0) { /* best effort */
    }
  }
  ok = ::close(fd) == 0 && ok;
  return ok;
}

// True when target names the file that is open as source (same device and
// inode, or the same real path).
bool is_same_file(const struct stat& source_status, const char* source_path, const char* target) {
  struct stat target_status;
  if (::stat(target, &target_status) != 0) return false;
  if (target_status.st_dev == source_status.st_dev && target_status.st_ino == source_status.st_ino) return true;
  char source_real[PATH_MAX];
  char target_real[PATH_MAX];
  return ::realpath(source_path, source_real) != nullptr && ::realpath(target, target_real) != nullptr &&
         std::strcmp(source_real, target_real) == 0;
}

}  // namespace

File File::open_for_reading(const char* path) {
  File file;
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    file.status_ = errno == ENOENT || errno == ENOTDIR ? Status::Missing : Status::Failed;
    return file;
  }
  file.handle_ = fd;
  file.status_ = Status::Open;
  return file;
}

File File::open_inside_folder(const char* path, const char* folder) {
  File file = open_for_reading(path);
  if (!file.is_open()) return file;
  // The opened file must be a plain file, and the path's real form must lie
  // in the folder's real path and name that very file (device and inode):
  // a link swapped in after the open names another file and is refused.
  struct stat opened;
  char folder_real[PATH_MAX];
  char file_real[PATH_MAX];
  struct stat named;
  bool inside = ::fstat(fd_of(file.handle_), &opened) == 0 && S_ISREG(opened.st_mode) &&
                ::realpath(folder, folder_real) != nullptr && ::realpath(path, file_real) != nullptr &&
                ::stat(file_real, &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
  if (inside) {
    const size_t n = std::strlen(folder_real);
    const bool root = n == 1 && folder_real[0] == '/';
    inside = std::strncmp(file_real, folder_real, n) == 0 && (root || file_real[n] == '/');
  }
  if (!inside) {
    file.close();
    file.status_ = Status::Refused;
  }
  return file;
}

File File::create_for_writing(const char* path) {
  File file;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return file;
  file.handle_ = fd;
  file.status_ = Status::Open;
  return file;
}

File File::create_private(const char* path) {
  File file;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) {
    file.status_ = errno == ELOOP ? Status::Refused : Status::Failed;
    return file;
  }
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    file.status_ = Status::Refused;
    return file;
  }
  // Emptied only once it is known to be a plain file of its own.
  if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
    ::close(fd);
    return file;
  }
  file.handle_ = fd;
  file.status_ = Status::Open;
  return file;
}

int64_t File::plain_file_size() const {
  struct stat status;
  if (!is_open() || ::fstat(fd_of(handle_), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return static_cast<int64_t>(status.st_size);
}

size_t File::read_at(void* buffer, size_t length, int64_t offset) const {
  if (!is_open() || offset < 0) return 0;
  char* out = static_cast<char*>(buffer);
  size_t total = 0;
  while (total < length) {
    ssize_t n = ::pread(fd_of(handle_), out + total, length - total, static_cast<off_t>(offset) + total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  return total;
}

long File::read_next(void* buffer, size_t length) {
  if (!is_open()) return -1;
  for (;;) {
    ssize_t n = ::read(fd_of(handle_), buffer, length);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool File::write_all(const void* bytes, size_t length) {
  return is_open() && write_all_fd(fd_of(handle_), static_cast<const char*>(bytes), length, 0, false);
}

void File::sync_data() {
  if (is_open()) ::fdatasync(fd_of(handle_));
}

void File::close() {
  if (is_open()) ::close(fd_of(handle_));
  handle_ = kNoHandle;
}

bool replace_file_contents(const std::string& path, std::string_view bytes, std::string_view old_bytes,
                           bool existed) {
  std::filesystem::path target = resolve_links(path);
  // A file the user made read-only stays as it is, as on Windows.
  if (existed && ::access(target.c_str(), W_OK) != 0) return false;
  struct stat st {};
  bool have_stat = existed && ::stat(target.c_str(), &st) == 0;
  if (replace_by_rename(target, bytes, have_stat ? &st : nullptr)) return true;
  // No temporary file can be made beside it (read-only folder): edit in place.
  return existed && rewrite_in_place(target, bytes, old_bytes);
}

bool copy_file_over(const std::string& source, const std::string& target, const std::string& temp_prefix) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return false;
  struct stat source_status;
  if (::fstat(in, &source_status) != 0 || !S_ISREG(source_status.st_mode) ||
      is_same_file(source_status, source.c_str(), target.c_str())) {
    ::close(in);
    return false;
  }
  std::string temp = std::filesystem::path(target).parent_path().string();
  if (!temp.empty()) temp += '/';
  temp += temp_prefix + "XXXXXX";
  int out = ::mkstemp(temp.data());
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = ::fchmod(out, source_status.st_mode & 0777) == 0 && copy_contents(in, out);
  ::close(in);
  ok = (::close(out) == 0) && ok;
  if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool list_folder(const std::string& folder, const std::function<void(const char* name)>& visit) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (const struct dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    visit(name);
  }
  ::closedir(dir);
  return true;
}

bool remove_file(const char* path) { return ::unlink(path) == 0; }

bool make_folders(const std::string& path) {
  std::error_code ignored;
  std::filesystem::create_directories(path, ignored);
  return std::filesystem::is_directory(path, ignored);
}

bool make_private_folders(const std::string& path) {
  std::error_code ignored;
  std::filesystem::path p(path);
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path at = p; !at.empty() && !std::filesystem::exists(at, ignored); at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) break;
  }
  return std::filesystem::is_directory(path, ignored);
}

bool is_writable_folder(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace durori

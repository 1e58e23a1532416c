#include "platform/instance_lock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <utility>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace durori {
namespace {

// Opens the lock file for reading, creating it when missing. Never follows a
// symlink and never blocks on a planted FIFO. A file that another user
// created is opened without O_CREAT, which the kernel's protection of
// world-writable sticky folders (fs.protected_regular) would refuse.
int open_lock_file(const std::string& path) {
  const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = ::open(path.c_str(), flags);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    if (errno != ENOENT) return -1;
    fd = ::open(path.c_str(), flags | O_CREAT, 0644);
    if (fd >= 0) return fd;
    // EEXIST/EACCES: someone created it between the two calls; open it as theirs.
    if (errno != EINTR && errno != EEXIST && errno != EACCES) return -1;
  }
  return -1;
}

std::string without_trailing_slashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// True when path is a folder (not a link to one) of this user that no one
// else may enter: mode 0700.
bool is_private_folder(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

// The same, made so when it is missing.
bool private_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) ::chmod(path.c_str(), 0700);  // whatever the umask
  return is_private_folder(path);
}

}  // namespace

std::string instance_lock_folder() {
  // The session's runtime folder only when it is the user's own, closed to
  // everyone else: in a folder others may write to, another user could
  // plant the lock file and keep every start out.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    const std::string folder = without_trailing_slashes(runtime);
    if (is_private_folder(folder)) return folder;
  }
  const std::string user = std::to_string(static_cast<unsigned long>(::geteuid()));
  const char* tmp = std::getenv("TMPDIR");
  const std::string temporary =
      without_trailing_slashes(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/durori-" + user;
  if (private_folder(temporary)) return temporary;

  // Someone else's folder, or one others may write to: the user's cache.
  std::string cache;
  const char* cache_home = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  if (cache_home != nullptr && cache_home[0] == '/') {
    cache = without_trailing_slashes(cache_home);
  } else if (home != nullptr && home[0] == '/') {
    cache = without_trailing_slashes(home) + "/.cache";
  }
  if (!cache.empty()) {
    ::mkdir(cache.c_str(), 0700);  // its parent, the home folder, is there already
    const std::string folder = cache + "/durori";
    if (private_folder(folder)) return folder;
  }
  return temporary;  // taking the lock there fails, with the system's reason
}

void InstanceLock::release() {
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));  // closing the only descriptor drops the flock
  handle_ = kNoHandle;
  lock_file_.clear();
}

InstanceLock InstanceLock::acquire(const std::string& program_file, InstanceLockResult* result,
                                   int* system_error) {
  auto report = [&](InstanceLockResult r, int error) {
    if (result != nullptr) *result = r;
    if (system_error != nullptr) *system_error = error;
  };

  std::string path = instance_lock_folder() + "/" + instance_lock_file_name(program_file);
  int fd = open_lock_file(path);
  if (fd < 0) {
    report(InstanceLockResult::Failed, errno);
    return {};
  }
  struct stat st;
  int stat_rc = ::fstat(fd, &st);
  if (stat_rc != 0 || !S_ISREG(st.st_mode)) {
    int error = stat_rc != 0 ? errno : EINVAL;  // EINVAL: something other than a file was planted
    ::close(fd);
    report(InstanceLockResult::Failed, error);
    return {};
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      report(InstanceLockResult::AlreadyRunning, 0);
    } else {
      report(InstanceLockResult::Failed, error);
    }
    return {};
  }
  InstanceLock lock;
  lock.handle_ = fd;
  lock.lock_file_ = std::move(path);
  report(InstanceLockResult::Acquired, 0);
  return lock;
}

}  // namespace durori

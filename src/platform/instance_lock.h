// The single-instance lock: one running copy per program file. The lock is
// named after the program file's full path, so a copy of the program in
// another folder takes a lock of its own and runs beside the first.
//
// On Linux the lock is an exclusive flock() on a file named after the
// mangled path, in a folder of the user's own: $XDG_RUNTIME_DIR when that is
// the user's private folder, otherwise a per-user folder (see instance_lock_folder), so
// one user's running copy never locks out another user's start of the same
// program file. A file lock, not an abstract socket, because two starts may
// run in two different network namespaces; the kernel drops it when the
// holder dies, however it dies. Lock files are left in place (removing them
// would race with a start that has just opened one).
//
// On Windows the lock is a named mutex whose name is the lock name itself
// (a name longer than the system allows takes the shortened form of the lock
// file name); the system drops it with its holder too.
//
// An InstanceLock object owns its lock and releases it when destroyed; it is
// movable, not copyable. Not meant to be shared between threads.
#pragma once

#include <cstdint>
#include <string>

namespace durori {

// Exit code of a second start of the same program file (the value of
// ERROR_ALREADY_EXISTS on Windows).
constexpr int kExitAlreadyRunning = 183;

enum class InstanceLockResult { Acquired, AlreadyRunning, Failed };

// The lock's name: the program file's full path with every '/', ':' and '\'
// replaced by '|'. "/opt/d/durori" gives "|opt|d|durori",
// "D:\Tools\durori.exe" gives "D||Tools|durori.exe".
std::string instance_lock_name(const std::string& program_file);

// The lock file's name inside its folder: "durori-instance-" + the lock name
// + ".lock". A lock name longer than 200 bytes is shortened to its first 160
// bytes, "~" and a 64-bit hash of the whole name in hex, so the file name
// stays within the system's limit and distinct paths keep distinct files.
std::string instance_lock_file_name(const std::string& program_file);

// The folder that holds the lock files: $XDG_RUNTIME_DIR when it is set to an
// absolute path of a folder (not a link) owned by this user with mode 0700.
// Otherwise a folder of
// this user alone: "durori-<uid>" in the temporary folder ($TMPDIR when it is
// an absolute path, else /tmp), made when missing and used only when it is
// owned by the user with mode 0700; failing that, "durori" in the user's
// cache folder ($XDG_CACHE_HOME, else $HOME/.cache), held to the same test.
// Empty on Windows, where the lock is a named mutex, not a file.
std::string instance_lock_folder();

class InstanceLock {
 public:
  InstanceLock() = default;  // holds nothing
  ~InstanceLock();
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock of program_file without waiting. *result tells how it
  // went: Acquired (the returned object holds the lock), AlreadyRunning
  // (another holder, in this or any other process, has it) or Failed (the
  // lock file cannot be opened or locked; *system_error is the errno, 0
  // otherwise). Either out pointer may be null.
  static InstanceLock acquire(const std::string& program_file, InstanceLockResult* result,
                              int* system_error);

  bool held() const { return handle_ != kNoHandle; }
  // Path of the lock file (the mutex name on Windows) while held, empty otherwise.
  const std::string& lock_file() const { return lock_file_; }
  // Gives the lock up now (the destructor does the same).
  void release();

 private:
  static constexpr intptr_t kNoHandle = -1;
  intptr_t handle_ = kNoHandle;  // the open lock file (a descriptor, or a mutex handle on Windows)
  std::string lock_file_;
};

}  // namespace durori

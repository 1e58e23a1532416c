// The single-instance lock on Windows: a named mutex whose name is the lock
// name itself (instance_lock_name), created owned. The system drops it when
// its last handle closes, however the process ends; every process of the
// session (and of Wine's server) sees the same name.
#include "platform/instance_lock.h"

#include "platform/wide_text_win32.h"

#include <windows.h>

#include <string>
#include <utility>

namespace durori {
namespace {

// Kernel object names end at MAX_PATH characters; a longer lock name takes
// the shortened form the lock files use.
std::string mutex_name(const std::string& program_file) {
  std::string name = instance_lock_name(program_file);
  if (to_wide(name).size() < MAX_PATH) return name;
  return instance_lock_file_name(program_file);
}

}  // namespace

std::string instance_lock_folder() { return {}; }

void InstanceLock::release() {
  if (handle_ != kNoHandle) {
    HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
  }
  handle_ = kNoHandle;
  lock_file_.clear();
}

InstanceLock InstanceLock::acquire(const std::string& program_file, InstanceLockResult* result,
                                   int* system_error) {
  auto report = [&](InstanceLockResult r, int error) {
    if (result != nullptr) *result = r;
    if (system_error != nullptr) *system_error = error;
  };
  const std::string name = mutex_name(program_file);
  HANDLE mutex = ::CreateMutexW(nullptr, TRUE, to_wide(name).c_str());
  const DWORD error = ::GetLastError();
  if (mutex == nullptr) {
    report(InstanceLockResult::Failed, static_cast<int>(error));
    return {};
  }
  if (error == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    report(InstanceLockResult::AlreadyRunning, 0);
    return {};
  }
  InstanceLock lock;
  lock.handle_ = reinterpret_cast<intptr_t>(mutex);
  lock.lock_file_ = name;
  report(InstanceLockResult::Acquired, 0);
  return lock;
}

}  // namespace durori

// A small program that starts the way the window program does: it takes the
// single-instance lock of its own program file and ends with 183 when another
// process holds it, 1 when the lock cannot be taken, 0 otherwise. The
// instance-lock tests start it while they hold the lock and after.
#include "platform/instance_lock.h"
#include "platform/program_path.h"

int main() {
  using namespace durori;
  InstanceLockResult result = InstanceLockResult::Failed;
  InstanceLock lock = InstanceLock::acquire(program_file_path(), &result, nullptr);
  if (result == InstanceLockResult::AlreadyRunning) return kExitAlreadyRunning;
  return result == InstanceLockResult::Acquired ? 0 : 1;
}

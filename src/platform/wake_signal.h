// A wake-up that any thread raises and one event loop watches for: a handle
// that turns readable when raised and stays so until cleared. The GUI's
// list models watch one each (through a socket notifier), so that a worker
// that changed a table wakes the window with one system call, without
// allocating and without waiting for the window.
//
// Raising is thread-safe and never blocks; raising twice before a clear is
// the same as raising once. Clearing belongs to the watching thread. A
// WakeSignal that could not be made is not valid(); raising it does nothing.
#pragma once

#include <cstdint>

namespace durori {

class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  bool valid() const { return handle_ != kNoHandle; }
  // The handle to watch for reading (a descriptor on POSIX systems).
  intptr_t handle() const { return handle_; }

  // Any thread: makes the handle readable.
  void raise() const;
  // The watching thread, after it woke: makes the handle quiet again.
  void clear() const;

 private:
  static constexpr intptr_t kNoHandle = -1;
  intptr_t handle_ = kNoHandle;
};

}  // namespace durori

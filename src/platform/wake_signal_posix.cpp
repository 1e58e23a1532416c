#include "platform/wake_signal.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace durori {

WakeSignal::WakeSignal() {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd >= 0) handle_ = fd;
}

WakeSignal::~WakeSignal() {
  if (valid()) ::close(static_cast<int>(handle_));
}

void WakeSignal::raise() const {
  if (!valid()) return;
  const uint64_t one = 1;
  // A full counter (EAGAIN) is still readable: the wake-up is there already.
  while (::write(static_cast<int>(handle_), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void WakeSignal::clear() const {
  if (!valid()) return;
  uint64_t count = 0;
  while (::read(static_cast<int>(handle_), &count, sizeof count) < 0 && errno == EINTR) {
  }
}

}  // namespace durori

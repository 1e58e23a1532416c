/*
 * Turns SIGTERM, SIGINT and SIGHUP into readable events through a signalfd. The signals are
 * blocked with pthread_sigmask, and open() creates a descriptor for the same set. take() then
 * reads one queued signal at a time. The object closes its descriptor on destruction, and a move
 * leaves the source at -1.
 */
#include "platform/termination_signals.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace durori {
namespace {

sigset_t termination_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

bool block_termination_signals() {
  const sigset_t set = termination_set();
  return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

void unblock_termination_signals() {
  const sigset_t set = termination_set();
  // Failure is ignored: there is nothing left to fall back on.
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

TerminationSignals::~TerminationSignals() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

TerminationSignals::TerminationSignals(TerminationSignals&& other) noexcept : descriptor_(other.descriptor_) {
  other.descriptor_ = -1;
}

TerminationSignals& TerminationSignals::operator=(TerminationSignals&& other) noexcept {
  if (this != &other) {
    // The descriptor already held is closed before the other's is taken over.
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = other.descriptor_;
    other.descriptor_ = -1;
  }
  return *this;
}

TerminationSignals TerminationSignals::open() {
  TerminationSignals signals;
  const sigset_t set = termination_set();
  // SFD_NONBLOCK lets take() return instead of waiting, and SFD_CLOEXEC keeps the descriptor out
  // of launched programs. A failure leaves -1, so is_open() is false.
  signals.descriptor_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  return signals;
}

int TerminationSignals::take() {
  if (descriptor_ < 0) return 0;
  signalfd_siginfo info;
  for (;;) {
    const ssize_t n = ::read(descriptor_, &info, sizeof info);
    // A read yields whole signalfd_siginfo records. EINTR retries, while EAGAIN (nothing pending)
    // or any other failure gives 0.
    if (n == static_cast<ssize_t>(sizeof info)) return static_cast<int>(info.ssi_signo);
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

}  // namespace durori

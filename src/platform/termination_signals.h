// The requests to end the program that come as signals: SIGTERM (kill, a
// service manager, a session that ends), SIGINT (Ctrl+C in a terminal) and
// SIGHUP (the terminal went away). They never run code inside a signal
// handler: block_termination_signals() blocks them for the whole process,
// and a TerminationSignals object turns each one that arrives into a
// readable event that the event loop watches and reads on its own thread.
//
// block_termination_signals() must run on the main thread before any other
// thread exists, so that every thread inherits the blocked set and no thread
// can be ended by them. Programs started later get an empty signal mask
// (process_launch.h). A TerminationSignals object owns its descriptor; it is
// movable, not copyable, and used by one thread.
#pragma once

namespace durori {

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread (and so in every
// thread it starts later). False when the system refused.
bool block_termination_signals();
// Unblocks them again in the calling thread: what a program does when it
// cannot open TerminationSignals, so that the signals keep ending it rather
// than wait unread forever.
void unblock_termination_signals();

class TerminationSignals {
 public:
  TerminationSignals() = default;
  ~TerminationSignals();
  TerminationSignals(TerminationSignals&& other) noexcept;
  TerminationSignals& operator=(TerminationSignals&& other) noexcept;
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // Starts receiving the blocked signals, those already pending included.
  // The result is not open when the system refused.
  static TerminationSignals open();

  bool is_open() const { return descriptor_ >= 0; }
  // A descriptor that becomes readable when a signal has arrived; -1 when
  // not open. It stays owned by this object.
  int descriptor() const { return descriptor_; }
  // The number of one signal that has arrived (SIGTERM, SIGINT, SIGHUP),
  // 0 when none is waiting. Never blocks.
  int take();

 private:
  int descriptor_ = -1;
};

}  // namespace durori

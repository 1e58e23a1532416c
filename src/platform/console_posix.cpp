/*
 * Counts SIGINT, SIGTERM and SIGHUP in a signal-safe counter that the query functions read, and
 * answers terminal questions through isatty, TERM and the window-size ioctl on standard error.
 */
#include "platform/console.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace durori {
namespace {

volatile std::sig_atomic_t stop_count = 0;

extern "C" void on_stop_signal(int) {
  // Capped at 1000 so repeated signals never overflow the counter.
  if (stop_count < 1000) stop_count = stop_count + 1;
}

}  // namespace

void watch_stop_requests() {
  struct sigaction action {};
  // sa_flags stays zero (no SA_RESTART), so a blocking call the signal interrupts returns with
  // EINTR.
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

bool stop_requested() { return stop_count != 0; }

int stop_request_count() { return static_cast<int>(stop_count); }

void use_plain_standard_streams() {}

std::vector<std::string> command_line_arguments(int argc, char** argv) { return {argv, argv + argc}; }

bool standard_input_is_terminal() { return ::isatty(STDIN_FILENO) != 0; }

bool standard_error_is_console() { return ::isatty(STDERR_FILENO) != 0; }

bool standard_error_is_terminal() {
  if (!::isatty(STDERR_FILENO)) return false;
  const char* term = std::getenv("TERM");
  // An unset TERM still counts as a terminal; only "dumb" is excluded.
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

int terminal_rows() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return 24;
}

}  // namespace durori

// The fleet's event loop: waits on the sockets, a signal descriptor for
// SIGINT and SIGTERM, and the fleet's next timer; hands every datagram to
// the fleet and sends what it answers. Ends on a signal, after the run's
// duration, or a while after enough phones have finished their downloads.
// Single-threaded.
#pragma once

#include <chrono>
#include <optional>

#include "fleet.h"
#include "report.h"
#include "udp_io.h"

namespace durori::phonesim {

struct RunLimits {
  std::optional<std::chrono::milliseconds> duration;  // none: no limit
  int exit_when_updated = 0;                          // 0: off
  std::chrono::milliseconds linger{0};
  bool trace = false;
};

// Blocks SIGINT and SIGTERM for the calling thread and returns a descriptor
// that becomes readable when one arrives, or -1.
int open_stop_signals();

// Has SIGTERM sent to this process when its parent ends (the descriptor of
// open_stop_signals() then ends the run). False when `parent` is already not
// this process's parent: it ended before the arrangement was made.
bool end_with_parent(long parent);

// Runs until a limit is met; fills the counters and the exit reason.
void run_fleet(Fleet& fleet, PhoneSockets& sockets, int stop_signals, const RunLimits& limits,
               RunSummary& summary);

}  // namespace durori::phonesim

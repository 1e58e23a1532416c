// The command line of durori-phonesim: what fleet to play, how its phones
// answer, how they download, and when the run ends and where the report goes.
// Parsing prints help and errors itself and reports whether to run.
#pragma once

#include <string>

#include "fleet.h"
#include "fleet_config.h"

namespace durori::phonesim {

struct SimOptions {
  FleetPlan fleet;
  FleetSettings behaviour;
  std::string profile_path;   // empty: no profile
  std::string firmware_dir;   // empty: downloads are not compared with a file
  double duration_seconds = 0;  // 0: until a signal or the update count
  int exit_when_updated = 0;    // 0: off
  int linger_ms = 0;            // time to keep running after the update count is reached
  std::string report_path;      // empty: standard output
  std::string ready_file;       // empty: none
  bool trace = false;           // every datagram in and out on standard error
  long parent_pid = 0;          // 0: none; else end once this process is no longer the parent
};

struct ParsedOptions {
  SimOptions options;
  bool run = false;    // false: exit with exit_code (help shown or error reported)
  int exit_code = 0;
};

ParsedOptions parse_options(int argc, const char* const* argv);

}  // namespace durori::phonesim

// The JSON report written when the fleet stops: per phone its identity
// (the version it announces now), fault, reboots, announcements, stops,
// orders with their acknowledgements, and its download; then totals, the datagrams no phone took, and how the run
// ended. Downloads are compared with the served file when a firmware folder
// is given.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fleet.h"

namespace durori::phonesim {

struct RunSummary {
  std::string exit_reason;  // "signal", "duration" or "updated"
  double duration_ms = 0;
  std::uint64_t datagrams_received = 0;
  std::uint64_t datagrams_sent = 0;
  std::uint64_t send_failures = 0;
  std::string last_send_error;
  std::uint64_t truncated_received = 0;
};

nlohmann::json fleet_report(const Fleet& fleet, const RunSummary& run, const std::string& firmware_dir);

// Writes the report, indented, to `path`, or to standard output when `path`
// is empty. Returns the empty text or what failed.
std::string write_report(const nlohmann::json& report, const std::string& path);

}  // namespace durori::phonesim

// durori-phonesim: plays a fleet of IP phones for LDX Durori, the peer of
// its end-to-end tests and demos. Wires the options, the fleet, its sockets,
// the event loop and the report together.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fleet.h"
#include "fleet_config.h"
#include "options.h"
#include "report.h"
#include "run_loop.h"
#include "udp_io.h"

using namespace durori::phonesim;

namespace {

// Receive buffer size in bytes (16 MiB) passed to the sockets when they are opened.
constexpr int kReceiveBuffer = 16 * 1024 * 1024;

// Each startup failure prints one line on standard error and exits with status 2.
int fail(const std::string& message) {
  std::fprintf(stderr, "phonesim: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  ParsedOptions parsed = parse_options(argc, argv);
  // parse_options has already printed help or the error; exit_code is whatever it chose.
  if (!parsed.run) return parsed.exit_code;
  SimOptions& options = parsed.options;

  std::string where;
  // This check runs before any file is read or socket is bound.
  if (!in_private_network_namespace(where)) {
    return fail("refusing to run outside a private network namespace (" + where +
                "); start it with scripts/netns-run --aliases N -- durori-phonesim ...");
  }

  if (!options.profile_path.empty()) {
    std::ifstream in(options.profile_path, std::ios::binary);
    if (!in) return fail("cannot read the profile " + options.profile_path);
    options.fleet.profile_json.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // An empty file is rejected here because build_fleet treats an empty profile_json as "no
    // profile" and would quietly ignore it.
    if (options.fleet.profile_json.empty()) return fail("the profile " + options.profile_path + " is empty");
  }
  FleetBuild build = build_fleet(options.fleet);
  if (!build.error.empty()) return fail(build.error);
  for (const std::string& warning : build.warnings) std::fprintf(stderr, "phonesim: warning: %s\n", warning.c_str());

  std::vector<Ipv4> addresses;
  for (const PhoneSetup& phone : build.phones) addresses.push_back(phone.address);
  // Each phone's address must be present locally before the sockets are bound.
  if (const std::string error = check_local_addresses(addresses); !error.empty()) {
    return fail(error + "; the lab needs --aliases covering every phone");
  }

  const int stop_signals = open_stop_signals();
  if (stop_signals < 0) return fail("cannot watch SIGINT and SIGTERM");
  // The parent is watched before the sockets are opened, so a parent that has already ended stops
  // the run early.
  if (options.parent_pid > 0 && !end_with_parent(options.parent_pid)) {
    return fail("process " + std::to_string(options.parent_pid) + ", which started this one, has already ended");
  }
  PhoneSockets sockets;
  if (const std::string error = sockets.open({kOrderPort, kSecondDiscoveryPort}, kReceiveBuffer); !error.empty()) {
    return fail(error);
  }

  const std::size_t count = build.phones.size();
  // Taken from addresses because build.phones is moved into the fleet on the next line.
  const std::string first = format_ipv4(addresses.front());
  const std::string last = format_ipv4(addresses.back());
  Fleet fleet(std::move(build.phones), options.behaviour, Clock::now());

  const std::string ready = "phonesim: " + std::to_string(count) + " phones ready on " + first +
                            (count > 1 ? " to " + last : "") + ", ports 10000 and 65000\n";
  std::fputs(ready.c_str(), stderr);
  std::fflush(stderr);
  // Written only after the sockets are bound, so a test waiting for this file can send straight
  // away; trunc replaces any earlier contents.
  if (!options.ready_file.empty()) {
    std::ofstream out(options.ready_file, std::ios::trunc);
    out << ready;
    if (!out) return fail("cannot create the ready file " + options.ready_file);
  }

  RunLimits limits;
  if (options.duration_seconds > 0) {
    // Fractional seconds are truncated to whole milliseconds; with 0 the limit keeps its default.
    limits.duration = std::chrono::milliseconds(static_cast<long long>(options.duration_seconds * 1000));
  }
  limits.exit_when_updated = options.exit_when_updated;
  limits.linger = std::chrono::milliseconds(options.linger_ms);
  limits.trace = options.trace;
  RunSummary summary;
  run_fleet(fleet, sockets, stop_signals, limits, summary);

  // The report is built only after run_fleet has returned, so it covers the whole run.
  const auto report = fleet_report(fleet, summary, options.firmware_dir);
  if (const std::string error = write_report(report, options.report_path); !error.empty()) return fail(error);
  std::fprintf(stderr, "phonesim: stopped (%s) after %.0f ms\n", summary.exit_reason.c_str(), summary.duration_ms);
  return 0;
}

// durori-phonesim as a child process for end-to-end tests: started with the
// given options (a ready file and a report file are added), waited for until
// its sockets are bound, stopped with SIGTERM, and its JSON report read back.
// Use only inside a private network namespace.
#pragma once

#include "test_support.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace durori::testing {

// Path of the built durori-phonesim program.
std::string phonesim_program();

// The words that run a command on the switch behind a card of a site lab
// (scripts/netns-site exec <card> --).
std::vector<std::string> site_switch_launcher(const std::string& card);

class PhonesimProcess {
 public:
  // `launcher` goes before the program (e.g. site_switch_launcher()).
  explicit PhonesimProcess(std::vector<std::string> options, std::vector<std::string> launcher = {});
  ~PhonesimProcess();
  PhonesimProcess(const PhonesimProcess&) = delete;
  PhonesimProcess& operator=(const PhonesimProcess&) = delete;

  // Waits until the fleet's sockets are bound.
  bool wait_ready(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // True once the process has ended on its own (e.g. --exit-when-updated).
  bool ended();
  // Waits for the process to end on its own; false when the time ran out.
  bool wait_ended(std::chrono::milliseconds limit);
  // Asks the fleet to end (SIGTERM), waits for it and reads the report.
  nlohmann::json stop_and_report();
  // Reads the report after the process has ended on its own.
  nlohmann::json report();
  int exit_code() const { return exit_code_; }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int exit_code_ = -1;
};

// The phone of a report with the given MAC, or null.
const nlohmann::json* report_phone(const nlohmann::json& report, const std::string& mac);

}  // namespace durori::testing

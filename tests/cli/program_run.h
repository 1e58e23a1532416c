// Runs a built program to its end and collects what it printed: standard
// output, standard error and the exit code (128 + signal when killed).
// Optionally under a pseudo-terminal (standard error and output then come
// through the terminal, as a user sees them). For tests only.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace durori::testing {

struct ProgramRun {
  int exit_code = -1;
  std::string out;
  std::string err;
  // What standard error held when standard output's first bytes were read.
  std::string err_at_first_out;
};

ProgramRun run_program(const std::vector<std::string>& args,
                       std::chrono::milliseconds limit = std::chrono::seconds(60));
// Standard error on a pseudo-terminal of `rows` rows; standard output a pipe.
ProgramRun run_program_on_terminal(const std::vector<std::string>& args, int rows,
                                   std::chrono::milliseconds limit = std::chrono::seconds(60));

// Standard input and standard error on one pseudo-terminal (as a user at
// a terminal runs it), standard output a pipe; `answer` (such as "y\n") is
// typed once standard error asks a question ending in "[y/N]".
ProgramRun run_program_answering(const std::vector<std::string>& args, const std::string& answer,
                                 std::chrono::milliseconds limit = std::chrono::seconds(60));

// As run_program; `watch` hears the program's process id and everything it
// has written on standard error so far, after each read and at least every
// 100 ms, so that a test can send it signals at points of its run.
using ProgramWatch = std::function<void(int pid, const std::string& err)>;
ProgramRun run_program_watched(const std::vector<std::string>& args, const ProgramWatch& watch,
                               std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace durori::testing

// The commands of durori-cli. Each runs to its end, prints its result on
// standard output in the chosen format and returns the exit code: 0 when
// every phone addressed ended well, 1 when one failed, was interrupted or
// was never found, 2 for bad input, 3 when no usable card is left or the
// socket cannot be opened or bound.
#pragma once

#include "cli/cli_settings.h"

namespace durori::cli {

int run_scan(const CliSettings& settings);
int run_cards(const CliSettings& settings);
int run_reboot(const CliSettings& settings);
int run_serve(const CliSettings& settings);
int run_update(const CliSettings& settings);

// Prints "durori-cli: <message>" on standard error (even with --quiet).
void print_error(const std::string& message);

}  // namespace durori::cli

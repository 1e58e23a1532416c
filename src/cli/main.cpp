// durori-cli: the tool without its window, for scripts, servers and site
// records. Options are parsed here; each command runs in commands.cpp.
#include "base/terminal_text.h"
#include "cli/commands.h"
#include "cli/mac_text.h"
#include "engine/program_identity.h"
#include "engine/update_tracking.h"
#include "platform/console.h"
#include "platform/socket_system.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using durori::cli::CliSettings;
using durori::cli::OutputFormat;

// The times a user gives: 1 s .. 1 day.
const CLI::Validator kTimeRange(
    [](std::string& text) {
      // Checks the text first as a number and then as a range. CLI11 accepts the option only when
      // the validator returns an empty string.
      double seconds = 0;
      if (!CLI::detail::lexical_cast(text, seconds)) return std::string("'" + text + "' is not a number of seconds");
      return durori::time_range_problem(seconds);
    },
    "SECONDS (1 to 86400)", "time range");

constexpr const char* kMacFileHelp =
    "the phones with the MACs in FILE ('-': standard input): one per line, '#' starts a comment, "
    "any common spelling (0a:1b:.., 0A-1B-.., 0a1b.2c00.0001)";
constexpr const char* kExpectHelp = "order nothing and exit 1 when fewer phones than this answer discovery";

// Adds the MACs of --mac-file to settings.macs; false (with `problem`) when
// the file cannot be read or names no MAC.
bool read_mac_file(CliSettings& settings, std::string* problem) {
  // Without --mac-file nothing is added, and the settings stay as parsed.
  if (settings.mac_file.empty()) return true;
  std::string text;
  if (settings.mac_file == "-") {
    // Reads standard input to its end, so "-" blocks until the input is closed.
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    // Binary mode keeps CR bytes, which macs_of_file_text strips together with the blanks around
    // each entry.
    std::ifstream file(settings.mac_file, std::ios::binary);
    if (!file) {
      *problem = "the MAC file " + settings.mac_file + " cannot be read";
      return false;
    }
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  const std::vector<std::string> macs = durori::cli::macs_of_file_text(text);
  if (macs.empty()) {
    *problem = "the MAC file " + settings.mac_file + " names no MAC";
    return false;
  }
  // Appended after any --mac values, so the two options combine into one list.
  settings.macs.insert(settings.macs.end(), macs.begin(), macs.end());
  return true;
}

}  // namespace

int main(int raw_argc, char** raw_argv) {
  durori::use_plain_standard_streams();
  // UTF-8 arguments on every system (Windows hands main the code page's).
  std::vector<std::string> arguments = durori::command_line_arguments(raw_argc, raw_argv);
  std::vector<char*> argument_pointers;
  for (std::string& argument : arguments) argument_pointers.push_back(argument.data());
  // argc and argv are rebuilt from the converted strings, so CLI11 parses the UTF-8 text and not
  // the raw arguments.
  const int argc = static_cast<int>(argument_pointers.size());
  char** argv = argument_pointers.data();

  // Each option below writes straight into this one settings object. Options left unset keep its
  // defaults.
  CliSettings settings;
  CLI::App app{std::string(durori::kProgramTitle) +
                   " on the command line: find, list, update and reboot IP phones, serve their firmware",
               "durori-cli"};
  app.set_version_flag("--version", std::string("durori-cli ") + durori::kVersionText);
  app.footer(
      "Examples:\n"
      "  durori-cli --format csv scan --seconds 5 --expect 40 > site.csv\n"
      "  durori-cli --format jsonl update --outdated --dry-run --firmware /srv/gzf\n"
      "\n"
      "The whole interface (record keys, outcomes, exit status, signals): man durori-cli");
  // Exactly one subcommand must be named, so only one of the run_ functions is ever called.
  app.require_subcommand(1);
  // Fallthrough lets the main program's options, such as --format or --card, also come after the
  // subcommand's name.
  app.fallthrough();

  app.add_option("--ini", settings.ini_path,
                 "read [Local] IP, Port, SkipCards and [Update] VerifySeconds, StallSeconds from this INI file "
                 "(it is never written)")
      ->check(CLI::ExistingFile);
  app.add_option("--card", settings.cards, "use only this network card (its name or one of its addresses); repeatable");
  // 0 is accepted here and means the system picks the port. serve rejects it below.
  app.add_option("--port", settings.port, "UDP port to bind (default: the system chooses)")
      ->check(CLI::Range(0, 65535));
  const std::map<std::string, OutputFormat> formats{
      {"table", OutputFormat::kTable},
      {"json", OutputFormat::kJson},
      {"csv", OutputFormat::kCsv},
      {"jsonl", OutputFormat::kJsonLines}};
  // Only the four keys of `formats` pass IsMember, so formats.at() after parsing always finds the
  // text.
  std::string format = "table";
  app.add_option("--format", format,
                 "result format: table (default), json, csv or jsonl (one object per line, each written as soon "
                 "as it is final)")
      ->check(CLI::IsMember({"table", "json", "csv", "jsonl"}))
      ->option_text("FORMAT");
  auto* quiet = app.add_flag("-q,--quiet", settings.quiet,
                             "nothing on standard error but errors (no progress, warnings or summary)");
  // --verbose and --quiet cannot be given together; `quiet` is kept only for this excludes().
  app.add_flag("-v,--verbose", settings.verbose,
               "also the event log's lines on standard error (datagrams sent and received, binds), "
               "each with its time stamp")
      ->excludes(quiet);

  CLI::App* scan = app.add_subcommand("scan", "discover and list the phones");
  scan->add_option("--seconds", settings.seconds, "how long to listen for answers (default 3)")
      ->check(kTimeRange);
  scan->add_option("--firmware", settings.firmware_dir,
                   "firmware folder the phones are matched against (default: the window's)");

  scan->add_option("--expect", settings.expect, "exit 1, naming the count, when fewer phones than this answer")
      ->check(CLI::Range(1, 100000));

  CLI::App* update = app.add_subcommand("update", "update phones and verify that they run the new firmware");
  // --outdated excludes --mac and --mac-file, but --mac and --mac-file may be combined.
  auto* outdated = update->add_flag("--outdated", settings.outdated, "every phone that runs older firmware");
  auto* update_macs = update->add_option("--mac", settings.macs, "the phone with this MAC; repeatable");
  auto* update_mac_file = update->add_option("--mac-file", settings.mac_file, kMacFileHelp)->option_text("FILE");
  outdated->excludes(update_macs);
  outdated->excludes(update_mac_file);
  update->add_option("--expect", settings.expect, kExpectHelp)->check(CLI::Range(1, 100000));
  update->add_option("--firmware", settings.firmware_dir, "firmware folder (default: the window's)");
  update->add_option("--verify-seconds", settings.verify_seconds,
                     "how long a phone may take to come back on the new firmware (default 300)")
      ->check(kTimeRange);
  update->add_option("--stall-seconds", settings.stall_seconds,
                     "how long a download may pause before it counts as stalled (default 60)")
      ->check(kTimeRange);
  update->add_option("--seconds", settings.seconds, "how long to discover before ordering (default 3)")
      ->check(kTimeRange);
  update->add_flag("-n,--dry-run", settings.dry_run,
                  "discover and choose as usual, print the phones that would be ordered (outcome planned), "
                  "order nothing");
  update->add_flag("-y,--yes", settings.yes,
                  "do not ask before ordering (the question comes only when standard input and standard error "
                  "are terminals)");

  CLI::App* reboot = app.add_subcommand("reboot", "reboot phones");
  auto* reboot_macs = reboot->add_option("--mac", settings.macs, "the phone with this MAC; repeatable");
  // Bound to the same settings.all as cards --all. Only one subcommand runs, so the two never
  // meet.
  auto* all = reboot->add_flag("--all", settings.all, "every phone found");
  auto* reboot_mac_file = reboot->add_option("--mac-file", settings.mac_file, kMacFileHelp)->option_text("FILE");
  // --all excludes both --mac and --mac-file, while those two may be combined.
  reboot_macs->excludes(all);
  reboot_mac_file->excludes(all);
  reboot->add_option("--seconds", settings.seconds, "how long to discover before ordering (default 3)")
      ->check(kTimeRange);
  reboot->add_flag("-n,--dry-run", settings.dry_run,
                  "discover and choose as usual, print the phones that would be ordered (outcome planned), "
                  "order nothing");
  reboot->add_flag("-y,--yes", settings.yes,
                  "do not ask before ordering (the question comes only when standard input and standard error "
                  "are terminals)");

  CLI::App* serve = app.add_subcommand("serve", "answer the phones' firmware requests only");
  // Also before the command name, as the global --port; either way serve needs one.
  serve->add_option("--port", settings.port, "UDP port to answer on (required; here or before the command name)")
      ->check(CLI::Range(1, 65535));
  serve->add_option("--firmware", settings.firmware_dir, "firmware folder (default: the window's)");
  // serve keeps its own serve_seconds, because settings.seconds means discovery time for the other
  // commands.
  serve->add_option("--seconds", settings.serve_seconds, "end after this many seconds (default: at Ctrl+C)")
      ->check(kTimeRange);

  CLI::App* cards = app.add_subcommand("cards", "the network cards discovery would use");
  cards->add_flag("--all", settings.all,
                  "every card of the machine, with its state (up or down) and why it is not used (down, "
                  "loopback, no broadcast, no IPv4 address, skipped)");

  try {
    // A rule broken during parse, for example a range check or an exclusion, throws a
    // CLI::ParseError that the catch below reports.
    app.parse(argc, argv);
    // The file is read only after parse has set mac_file. A failure is thrown as a
    // ValidationError, so it takes the same usage path as a bad option.
    if (std::string problem; !read_mac_file(settings, &problem)) throw CLI::ValidationError("--mac-file", problem);
    // excludes() only forbids combinations, so this check demands that one of the choices is
    // actually given.
    if (*update && !settings.outdated && settings.macs.empty()) {
      throw CLI::RequiredError("update needs --outdated, --mac or --mac-file");
    }
    if (*reboot && !settings.all && settings.macs.empty()) throw CLI::RequiredError("reboot needs --mac, --mac-file or --all");
    // An absent port and 0 both count as missing, so a global --port 0 does not satisfy serve.
    if (*serve && settings.port.value_or(0) == 0) {
      throw CLI::RequiredError("serve needs --port: the UDP port the phones ask for their firmware on (1 to 65535)");
    }
  } catch (const CLI::ParseError& error) {
    // CLI11 reports --help and --version as parse errors with exit code 0, and app.exit() prints
    // the help or version and returns that code.
    if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
    // The error text can repeat what the user typed, so it passes the terminal escaper first.
    std::cerr << durori::terminal_safe_line(std::string("durori-cli: ") + error.what())
              << "Run with --help for more information.\n";
    // Every other parse or validation failure exits with the usage code.
    return durori::cli::kExitUsage;
  }

  settings.format = formats.at(format);
  durori::watch_stop_requests();
  // Runs after all checks, so a usage error never starts the socket library.
  if (durori::start_socket_system() != durori::SocketSystemStart::kReady) {
    durori::cli::print_error("the system's socket library (Winsock 2.2) cannot start");
    return durori::cli::kExitNetwork;
  }
  if (*scan) return durori::cli::run_scan(settings);
  if (*update) return durori::cli::run_update(settings);
  if (*reboot) return durori::cli::run_reboot(settings);
  if (*serve) return durori::cli::run_serve(settings);
  if (*cards) return durori::cli::run_cards(settings);
  // Reached only if no subcommand was parsed, which require_subcommand(1) does not let through.
  return durori::cli::kExitUsage;
}

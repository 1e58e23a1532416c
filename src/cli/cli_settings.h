// What a command-line run is told: the global options, the command and its
// options, and the settings read from an INI file when --ini names one
// ([Local] IP, Port, SkipCards; [Update] VerifySeconds, StallSeconds; the
// file is only read). Options win over the file. Also the choice of cards:
// --card names a card by its name or one of its addresses.
#pragma once

#include "cli/result_table.h"
#include "engine/runtime.h"
#include "platform/network_cards.h"

#include <optional>
#include <string>
#include <vector>

namespace durori::cli {

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNetwork = 3;

struct CliSettings {
  // Global options.
  std::string ini_path;  // empty: no INI file is read
  std::vector<std::string> cards;
  std::optional<int> port;
  OutputFormat format = OutputFormat::kTable;
  bool quiet = false;    // -q: errors only
  bool verbose = false;  // -v: the event log's lines as well, time-stamped
  // Command options.
  double seconds = 3;
  std::optional<double> serve_seconds;
  bool outdated = false;
  bool all = false;        // reboot --all: every phone found; cards --all: every card
  std::string mac_file;  // --mac-file; "-" is standard input
  std::optional<int> expect;  // --expect: at least this many phones
  bool dry_run = false;  // -n: discover and match, order nothing
  bool yes = false;      // -y: no question before the orders
  std::vector<std::string> macs;
  std::string firmware_dir;  // empty: the window's firmware folder
  std::optional<double> verify_seconds;
  std::optional<double> stall_seconds;
};

// Where to bind: [Local] IP from the INI file (read as the window reads it,
// never written), the port from --port, else [Local] Port, else 0.
BindSettings bind_settings(const CliSettings& settings);

// Why discovery does not use a card, "" when it does: "down" (disabled, or
// no link: an unplugged cable), "loopback", "no broadcast", "no IPv4
// address", or "skipped" (left out by --card or [Local] SkipCards).
std::string card_unused_reason(const CardReport& report, bool skipped);

// The cards left out of broadcasts: every card not named by --card when
// there is one; [Local] SkipCards of the INI file otherwise. `problem` gets
// the message for a --card that names no usable card.
std::vector<std::string> skipped_cards(const CliSettings& settings, const std::vector<NetworkCard>& cards,
                                       std::string* problem);

// "eth0 10.41.0.1, eth1 10.42.0.1", or "none".
std::string card_list_text(const std::vector<NetworkCard>& cards);

// [Update] VerifySeconds and StallSeconds (options first, then the INI
// file, then 300 and 60). A value of the file outside 1 s .. 1 day keeps the
// default, and `problems` (when given) gets a line that says so.
double verify_seconds(const CliSettings& settings, std::vector<std::string>* problems = nullptr);
double stall_seconds(const CliSettings& settings, std::vector<std::string>* problems = nullptr);

// The firmware folder, with a trailing '/': --firmware, else the window's
// (beside the program, or the user's data folder when installed).
std::string firmware_folder(const CliSettings& settings);

}  // namespace durori::cli

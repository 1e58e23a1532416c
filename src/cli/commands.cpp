/*
 * Runs the command-line commands cards, scan, reboot, serve and update, and prints their results
 * as records in the chosen format. Each networked command calls `prepare` to fill a RuntimeConfig,
 * starts a SiteSession, reports bind failures through `socket_problem`, then runs discovery ticks.
 * Reboot and update tick rows in the device list under its lock, request a job for those MACs and
 * keep ticking until the job is done. Under --format jsonl, records are streamed as they become
 * available, and a process-wide set of MACs keeps the final print from repeating them. Exit codes
 * distinguish usage errors, network problems and failed or stopped runs.
 */
#include "cli/commands.h"

#include "base/ipv4.h"
#include "base/terminal_text.h"
#include "cli/mac_text.h"
#include "cli/phone_records.h"
#include "cli/progress_view.h"
#include "cli/site_session.h"
#include "engine/card_settings.h"
#include "log/event_log.h"
#include "platform/console.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>

namespace durori::cli {
namespace {

// New keys go at the end: CSV columns keep their places.
const std::vector<std::string> kOrderKeys = {"mac",    "ip",      "host",     "from_version", "to_version",
                                             "outcome", "reason", "started", "finished",     "card"};
// "address" and "prefix" are the card's first address; "addresses" lists
// every address the card holds, each with its prefix.
const std::vector<std::string> kCardKeys = {"name", "address", "prefix", "addresses", "used"};
// The narrower column set `print_result` uses only for the table format; CSV and JSON get every
// key.
const std::vector<std::string> kCardTableKeys = {"name", "addresses", "used"};
// cards --all: every card, with its link state ("up" or "down") and why it
// is not used.
const std::vector<std::string> kAllCardKeys = {"name", "address", "prefix", "addresses", "used", "state", "reason"};
const std::vector<std::string> kAllCardTableKeys = {"name", "addresses", "used", "state", "reason"};

// The macs whose record --format jsonl has written already.
std::set<std::string>& streamed_macs() {
  // Shared by every command in the process: both the streaming during a run and the final
  // `print_result` go through it.
  static std::set<std::string> macs;
  return macs;
}

// --format jsonl: writes `record` at once (flushed), once per MAC.
void stream_record(const CliSettings& settings, const Record& record, const std::vector<std::string>& keys) {
  if (settings.format != OutputFormat::kJsonLines) return;
  const std::string mac = record.value("mac", "");
  // `insert` reports false for a MAC already present. So a phone streamed during discovery is not
  // printed again by the final `print_result`.
  if (!streamed_macs().insert(mac).second) return;
  std::cout << json_line(record, keys) << std::flush;
}

void print_result(const CliSettings& settings, const std::vector<Record>& records,
                  const std::vector<std::string>& keys, const std::vector<std::string>& table_keys) {
  // Table output shows the narrow keys; every other format shows the full set.
  const auto& shown = settings.format == OutputFormat::kTable ? table_keys : keys;
  if (settings.format == OutputFormat::kJsonLines) {
    for (const Record& record : records) {
      // Records without a string MAC bypass the dedup set and are printed each time.
      if (record.contains("mac") && record["mac"].is_string()) {
        stream_record(settings, record, shown);
      } else {
        std::cout << json_line(record, shown);
      }
    }
    std::cout << std::flush;
    return;
  }
  std::cout << format_records(records, shown, settings.format) << std::flush;
}

// "2026-12-13T14:05:09Z": now, ISO 8601 in UTC.
std::string utc_now_text() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  char text[32] = "";
  // When `gmtime` fails the buffer stays empty and "" is returned.
  if (const std::tm* utc = std::gmtime(&now)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
  return text;
}

std::string count_text(size_t n, const char* one, const char* many) {
  // 1 gives "1 phone"; 0 or 37 give "0 phones" and "37 phones".
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void note(const CliSettings& settings, const std::string& text) {
  // Unlike `print_error`, these notes are silenced by -q.
  if (!settings.quiet) std::cerr << terminal_safe_line("durori-cli: " + text) << std::flush;
}

// An event-log line as -v shows it: the event files' time stamp
// ("2026/12/13 14:05:09.123"), a blank, the text made terminal-safe.
std::string stamped_line(const char* text) {
  char stamp[kLogStampSize];
  format_file_stamp(stamp);
  return terminal_safe_line(std::string(stamp) + " " + text);
}

// The hint of an empty scan as a warning, unless -v showed it already in
// the log's lines (or -q keeps standard error for errors).
void warn_if_nothing_answered(const CliSettings& settings, Runtime& runtime) {
  if (settings.quiet || settings.verbose) return;
  const std::string hint = runtime.empty_scan_hint();
  if (!hint.empty()) std::cerr << terminal_safe_line("durori-cli: warning: " + hint) << std::flush;
}

// Asks "Update 37 phones? [y/N]" on standard error when a person is at the
// terminal (standard input and standard error both terminals, no --yes);
// true when nobody is asked or the answer is yes.
bool confirmed(const CliSettings& settings, const char* verb, size_t phones) {
  // --mac-file - takes the MAC list from standard input, so no question is asked then, nor when
  // input or standard error is not a terminal.
  if (settings.yes || settings.mac_file == "-" || !standard_input_is_terminal() || !standard_error_is_console()) {
    return true;
  }
  std::cerr << verb << " " << count_text(phones, "phone", "phones") << "? [y/N] " << std::flush;
  std::string answer;
  // End of input or a stop request counts as a refusal. The newline ends the prompt's line.
  if (!std::getline(std::cin, answer) || stop_requested()) {
    std::cerr << "\n";
    return false;
  }
  // Anything else, including just Enter, is a no.
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

// After a "no": nothing was ordered, the result lists nobody.
int not_confirmed(const CliSettings& settings) {
  print_error("not confirmed: no order was sent");
  // An empty result is still printed in the chosen format, so output readers see a result for the
  // refused run.
  print_result(settings, {}, kOrderKeys, kOrderKeys);
  return kExitFailed;
}

// Sets up a run: the cards and what the run leaves out, the bind settings,
// the firmware folder. Returns the exit code of a problem, or nothing.
std::optional<int> prepare(const CliSettings& settings, bool needs_cards, RuntimeConfig* config) {
  const std::vector<NetworkCard> cards = list_network_cards();
  std::string problem;
  std::vector<std::string> skipped = skipped_cards(settings, cards, &problem);
  if (!problem.empty()) {
    print_error(problem);
    return kExitUsage;
  }
  // Cards not on the skipped list, e.g. three cards with two skipped gives 1.
  const size_t used = static_cast<size_t>(std::count_if(cards.begin(), cards.end(), [&](const NetworkCard& c) {
    return std::find(skipped.begin(), skipped.end(), c.name) == skipped.end();
  }));
  // Serve passes `needs_cards` false, so it still runs when every card is left out.
  if (needs_cards && used == 0) {
    print_error("no usable network card is left (cards: " + card_list_text(cards) + ")");
    return kExitNetwork;
  }
  config->ini_path.clear();  // the run reads and writes no INI file itself
  config->firmware_dir = firmware_folder(settings);
  // A missing folder is not created; `firmware_ready` reports it instead.
  config->make_firmware_folder = false;
  config->bind = bind_settings(settings);
  config->skipped_cards = std::move(skipped);
  // With --card, what arrives on the other cards is not ours to file or answer.
  config->drop_left_out_cards = !settings.cards.empty();
  config->hint_wording = HintWording::kCommandLine;
  if (settings.verbose) {
    // The echo set here prints plain stamped lines. `run_update` replaces it with one that goes
    // through its progress view.
    event_log().set_echo([](const char* text) { std::cerr << stamped_line(text) << std::flush; });
  }
  return std::nullopt;
}

// What standard error says when a stop request waits for downloads, also
// under --quiet.
std::string waiting_text(int phones) {
  // One phone gives "waiting for 1 phone to finish its download; …", three give "waiting for 3
  // phones to finish their download; …".
  return "waiting for " +
         (phones == 1 ? std::string("1 phone to finish its download")
                      : std::to_string(phones) + " phones to finish their download") +
         "; Ctrl+C again to stop now";
}

void print_waiting(int phones) { print_error(waiting_text(phones)); }

int socket_problem(const CliSettings& settings, SiteSession& session) {
  if (stop_requested()) {  // a stop during start-up: phones may be downloading already
    session.finish_downloads(print_waiting);
    session.stop();
    return kExitFailed;
  }
  const BindSettings bind = bind_settings(settings);
  // The port is cast to 16 bits for the messages.
  const uint16_t port = static_cast<uint16_t>(bind.port);
  // Stays empty when the INI gave no address. The "not available" message then names no address.
  const std::string address = bind.address != 0 ? addr_to_text(bind.address) + " ([Local] IP of --ini)" : "";
  std::string cause;
  switch (session.runtime().receiver().bind_failure()) {
    case BindFailure::kAddressInUse:
      cause = ": address already in use; another program (a second durori-cli or the window) holds UDP port " +
              std::to_string(port) + ": choose another with --port";
      break;
    case BindFailure::kAddressNotAvailable:
      cause = ": cannot assign the requested address; no card of this machine holds " + address +
              " (see durori-cli cards)";
      break;
    case BindFailure::kPermissionDenied:
      cause = ": permission denied; ports below 1024 need administrator rights: choose another with --port";
      break;
    // An unclassified failure lists both guesses that apply: the INI address when one was set, and
    // a busy port when it is nonzero.
    default:
      if (bind.address != 0) cause = "; is " + address + " an address of this machine's cards?";
      if (port != 0) {
        cause += "; does another program (a second durori-cli or the window) hold UDP port " + std::to_string(port) +
                 "? choose another with --port";
      }
      break;
  }
  print_error("the UDP socket cannot be opened or bound (port " + std::to_string(port) + ")" + cause);
  session.stop();
  return kExitNetwork;
}

// Runs the discovery that starts by itself after start-up, for `seconds`.
// `each_tick` (may be empty) runs between the ticks and returns false.
bool discover(SiteSession& session, double seconds, const std::function<bool()>& each_tick = {}) {
  Runtime& runtime = session.runtime();
  // The scan starts with the first tick after start-up.
  if (!session.run(2, [&] { return runtime.endpoint().scan_step.load() > 0; })) return false;
  return session.run(seconds, each_tick);
}

std::string problem_of_macs(const std::vector<std::string>& macs) {
  // Stops at the first MAC that `mac_argument_problem` rejects, and quotes it.
  for (const std::string& mac : macs) {
    std::string problem = mac_argument_problem(mac);
    if (!problem.empty()) return "the MAC '" + mac + "' cannot be used: " + problem;
  }
  return {};
}

bool firmware_ready(SiteSession& session, const std::string& folder) {
  // Any row in the firmware table counts as ready. Otherwise the message tells a missing folder
  // from one without valid files.
  if (session.runtime().firmware().table().row_count() > 0) return true;
  std::error_code error;
  // The error_code overload keeps a filesystem error from throwing; it then reads as a missing
  // folder.
  if (!std::filesystem::is_directory(folder, error)) {
    print_error("the firmware folder " + folder + " does not exist; name the folder of the *.gzf files with --firmware");
  } else {
    print_error("the firmware folder " + folder +
                " holds no valid firmware file (*.gzf); copy the files there or name their folder with --firmware");
  }
  return false;
}

// One phone addressed by an order, as the result lists it.
Record order_record(const std::string& mac, const std::string& ip, const std::string& host,
                    const std::string& from_version, const std::string& to_version, const char* outcome,
                    const std::string& reason) {
  Record record = Record::object();
  record["mac"] = mac;
  record["ip"] = ip;
  record["host"] = host;
  record["from_version"] = from_version;
  record["to_version"] = to_version;
  record["outcome"] = outcome;
  record["reason"] = reason;
  return record;
}

// The same for a row of the device list, before any order.
Record order_record_of_row(const ListRows& rows, int row, const char* outcome, const std::string& reason) {
  return order_record(std::string(rows.cell(row, kColMac)), std::string(rows.cell(row, kColIpAddr)),
                      std::string(rows.cell(row, kColHost)), std::string(rows.cell(row, kColVer)), "", outcome,
                      reason);
}

// A "not found" record for each MAC asked for that no phone announced;
// false when there was one.
bool add_macs_not_found(const CliSettings& settings, const std::vector<bool>& found, std::vector<Record>* records) {
  // `found` is indexed like `settings.macs`, because the callers build `wanted` from it in the
  // same order.
  bool all_found = true;
  for (size_t i = 0; i < found.size(); ++i) {
    if (found[i]) continue;
    all_found = false;
    // Such records carry only the MAC, outcome "failed" and reason "not found".
    records->push_back(order_record(settings.macs[i], "", "", "", "", "failed", "not found"));
  }
  return all_found;
}

}  // namespace

void print_error(const std::string& message) {
  std::cerr << terminal_safe_line("durori-cli: " + message) << std::flush;
}

int run_cards(const CliSettings& settings) {
  const std::vector<NetworkCard> cards = list_network_cards();
  std::string problem;
  const std::vector<std::string> skipped = skipped_cards(settings, cards, &problem);
  if (!problem.empty()) {
    print_error(problem);
    return kExitUsage;
  }
  // Cards without addresses get empty "address" and "prefix" strings instead of a formatted zero.
  auto record_of = [&](const NetworkCard& card) {
    Record record = Record::object();
    record["name"] = card.name;
    record["address"] = card.addresses.empty() ? std::string() : addr_to_text(card.address);
    record["prefix"] = card.addresses.empty() ? std::string() : std::to_string(card.prefix_length);
    record["addresses"] = card_addresses_text(card);
    record["used"] = std::find(skipped.begin(), skipped.end(), card.name) == skipped.end();
    return record;
  };
  std::vector<Record> records;
  // Without --all only the cards from `list_network_cards` are listed, the same list `prepare`
  // uses. "used" then means only "not skipped".
  if (!settings.all) {
    for (const NetworkCard& card : cards) records.push_back(record_of(card));
    print_result(settings, records, kCardKeys, kCardTableKeys);
    return kExitOk;
  }
  for (const CardReport& report : list_every_network_card()) {
    const bool skipped_card = std::find(skipped.begin(), skipped.end(), report.card.name) != skipped.end();
    const std::string reason = card_unused_reason(report, skipped_card);
    Record record = record_of(report.card);
    // With --all, "used" is recomputed: a card counts as used only when `card_unused_reason` finds
    // nothing.
    record["used"] = reason.empty();
    record["state"] = report.up ? "up" : "down";
    record["reason"] = reason;
    records.push_back(std::move(record));
  }
  print_result(settings, records, kAllCardKeys, kAllCardTableKeys);
  return kExitOk;
}

int run_scan(const CliSettings& settings) {
  RuntimeConfig config;
  if (auto problem = prepare(settings, true, &config)) return *problem;
  SiteSession session(std::move(config));
  if (!session.start()) return socket_problem(settings, session);
  // Streams phones during discovery under jsonl only. A pass is skipped when the list has as many
  // rows as MACs already streamed. It always returns false so discovery runs its full time.
  auto stream_new_phones = [&] {
    if (settings.format != OutputFormat::kJsonLines) return false;
    Runtime& runtime = session.runtime();
    if (runtime.devices().list().row_count() == static_cast<int>(streamed_macs().size())) return false;
    for (const Record& record : phone_records(runtime)) stream_record(settings, record, scan_keys());
    return false;
  };
  const bool whole = discover(session, settings.seconds, stream_new_phones);
  session.stop();
  std::vector<Record> records = phone_records(session.runtime());
  // Under jsonl, only phones not yet streamed are written here.
  print_result(settings, records, scan_keys(), scan_table_keys());
  warn_if_nothing_answered(settings, session.runtime());
  // --expect fails the run after the result is printed, and skips the summary note.
  if (settings.expect && records.size() < static_cast<size_t>(*settings.expect)) {
    print_error("scan: " + count_text(records.size(), "phone", "phones") + " answered, fewer than the " +
                std::to_string(*settings.expect) + " expected (--expect)");
    return kExitFailed;
  }
  const auto outdated = std::count_if(records.begin(), records.end(), [](const Record& r) { return r["outdated"] == true; });
  note(settings, "scan: " + count_text(records.size(), "phone", "phones") + " answered, " +
                     std::to_string(outdated) + " of them on older firmware" + (stop_requested() ? " (stopped early)" : ""));
  // A discovery cut short fails the run even when phones answered.
  return whole ? kExitOk : kExitFailed;
}

int run_reboot(const CliSettings& settings) {
  // MACs are checked before any card or socket work, so a bad argument exits with the usage code.
  if (std::string problem = problem_of_macs(settings.macs); !problem.empty()) {
    print_error(problem);
    return kExitUsage;
  }
  RuntimeConfig config;
  if (auto problem = prepare(settings, true, &config)) return *problem;
  SiteSession session(std::move(config));
  if (!session.start()) return socket_problem(settings, session);
  Runtime& runtime = session.runtime();
  if (!discover(session, settings.seconds)) {
    session.stop();
    return kExitFailed;
  }
  warn_if_nothing_answered(settings, runtime);

  // Tick exactly the phones asked for; the batch reboot orders the ticked rows.
  std::vector<std::string> wanted;
  // Both the named MACs and the list's cells go through `mac_key`, so they are compared in the
  // same form.
  for (const std::string& mac : settings.macs) wanted.push_back(mac_key(mac));
  std::vector<Record> records;
  std::vector<std::string> chosen_macs;
  std::vector<bool> found(wanted.size(), false);
  runtime.devices().list().locked([&](ListRows& rows) {
    for (int row = 0; row < rows.row_count(); ++row) {
      const std::string mac(rows.cell(row, kColMac));
      auto at = std::find(wanted.begin(), wanted.end(), mac_key(mac));
      // With --all every row is chosen. `found` still tracks only the named MACs.
      const bool chosen = settings.all || at != wanted.end();
      // Rows not chosen are unticked, so a row ticked earlier is not rebooted.
      rows.set_check(row, chosen);
      if (!chosen) continue;
      if (at != wanted.end()) found[static_cast<size_t>(at - wanted.begin())] = true;
      chosen_macs.push_back(mac);
      records.push_back(order_record_of_row(rows, row, "sent", ""));
    }
  });
  bool all_well = true;
  if (settings.dry_run) {
    session.stop();
    // A dry run stops the session before sending, and marks each chosen phone "planned".
    for (Record& record : records) record["outcome"] = "planned";
    // Counted before the not-found records are appended, so the note counts only real phones.
    const size_t planned = records.size();
    all_well = add_macs_not_found(settings, found, &records);
    print_result(settings, records, kOrderKeys, kOrderKeys);
    note(settings, "reboot --dry-run: " + count_text(planned, "phone", "phones") + " would be rebooted; nothing sent");
    return all_well ? kExitOk : kExitFailed;
  }
  // No question is asked when no phone was found to reboot.
  if (!records.empty() && !confirmed(settings, "Reboot", records.size())) return not_confirmed(settings);
  if (!records.empty()) {
    const std::string started = utc_now_text();
    runtime.request_job(kCmdRebootAll, std::move(chosen_macs));
    // Runs until the transmitter's reboot job flag clears. A false return leaves "finished" empty
    // on every record.
    all_well = session.run(0, [&] { return !runtime.transmitter().jobs().reboot.load(); });
    const std::string finished = all_well ? utc_now_text() : "";  // when the orders were sent
    for (Record& record : records) {
      record["started"] = started;
      record["finished"] = finished;
      record["card"] = card_name_of(runtime, record["mac"].get<std::string>());
    }
  }
  session.stop();
  const size_t sent = records.size();
  // A named MAC that never answered fails the run even though the others were sent.
  if (!add_macs_not_found(settings, found, &records)) all_well = false;
  print_result(settings, records, kOrderKeys, kOrderKeys);
  note(settings, "reboot: sent to " + count_text(sent, "phone", "phones") +
                     (records.size() > sent ? ", " + std::to_string(records.size() - sent) + " not found" : "") +
                     (stop_requested() ? " (stopped early)" : ""));
  return all_well ? kExitOk : kExitFailed;
}

int run_serve(const CliSettings& settings) {
  RuntimeConfig config;
  if (auto problem = prepare(settings, false, &config)) return *problem;
  config.scan_at_start = false;  // answers chunk requests; asks nothing
  const std::string folder = config.firmware_dir;
  SiteSession session(std::move(config));
  if (!session.start()) {
    const int problem = socket_problem(settings, session);
    // A stop during start-up ends serve with success.
    return stop_requested() ? kExitOk : problem;
  }
  if (!firmware_ready(session, folder)) {
    session.stop();
    return kExitUsage;
  }
  note(settings, "serving " + std::to_string(session.runtime().firmware().table().row_count()) +
                     " firmware file(s) from " + folder + " on UDP port " +
                     std::to_string(session.runtime().endpoint().port.load()));
  // No --seconds gives 0. If the run returns false, downloads in progress are allowed to finish
  // before stopping.
  if (!session.run(settings.serve_seconds.value_or(0))) session.finish_downloads(print_waiting);
  session.stop();
  return kExitOk;  // also after Ctrl+C or SIGTERM
}

int run_update(const CliSettings& settings) {
  if (std::string problem = problem_of_macs(settings.macs); !problem.empty()) {
    print_error(problem);
    return kExitUsage;
  }
  RuntimeConfig config;
  if (auto problem = prepare(settings, true, &config)) return *problem;
  std::vector<std::string> problems;
  config.update_times = UpdateTimes{};
  // Seconds become milliseconds: 300 gives 300000, and 1.5 gives 1500.
  config.update_times->verify =
      std::chrono::milliseconds(static_cast<long long>(verify_seconds(settings, &problems) * 1000));
  config.update_times->stall =
      std::chrono::milliseconds(static_cast<long long>(stall_seconds(settings, &problems) * 1000));
  // A bad INI value is reported, but the run goes on with the default.
  for (const std::string& problem : problems) print_error(problem);
  const std::string folder = config.firmware_dir;
  SiteSession session(std::move(config));
  if (!session.start()) return socket_problem(settings, session);
  if (!firmware_ready(session, folder)) {
    session.stop();
    return kExitUsage;
  }
  Runtime& runtime = session.runtime();
  if (!discover(session, settings.seconds)) {
    session.finish_downloads(print_waiting);  // phones that someone else ordered
    session.stop();
    return kExitFailed;
  }
  warn_if_nothing_answered(settings, runtime);
  // Compares the device list's row count with --expect. When too few answered, the session stops
  // before any row is ticked or ordered.
  if (const int answered = runtime.devices().list().row_count(); settings.expect && answered < *settings.expect) {
    session.stop();
    print_error("update: " + count_text(static_cast<size_t>(answered), "phone", "phones") +
                " answered discovery, fewer than the " + std::to_string(*settings.expect) +
                " expected (--expect): nothing was ordered");
    print_result(settings, {}, kOrderKeys, kOrderKeys);
    return kExitFailed;
  }

  // Tick exactly the phones to update: the outdated ones, or those named
  // that have a firmware file; the update job orders the ticked rows.
  std::vector<std::string> wanted;
  for (const std::string& mac : settings.macs) wanted.push_back(mac_key(mac));
  std::vector<bool> found(wanted.size(), false);
  std::map<std::string, std::string> from_version;
  std::vector<Record> records;  // phones that cannot be updated
  std::vector<Record> planned;  // the phones the job is to order
  std::vector<std::string> chosen_macs;
  runtime.devices().list().locked([&](ListRows& rows) {
    for (int row = 0; row < rows.row_count(); ++row) {
      const std::string mac(rows.cell(row, kColMac));
      auto at = std::find(wanted.begin(), wanted.end(), mac_key(mac));
      if (at != wanted.end()) found[static_cast<size_t>(at - wanted.begin())] = true;
      // With --outdated the tick the list already holds decides; otherwise only being named does.
      bool chosen = settings.outdated ? rows.is_checked(row) : at != wanted.end();
      // A chosen phone without a firmware file becomes a "failed" record and is unticked, so the
      // job skips it.
      if (chosen && rows.cell(row, kColGzFile).empty()) {
        records.push_back(order_record_of_row(rows, row, "failed", "no firmware file for it"));
        chosen = false;
      }
      rows.set_check(row, chosen);
      if (!chosen) continue;
      // Kept per MAC because the outcome records are built later from the job's phones, which
      // carry only the target version.
      from_version[mac] = std::string(rows.cell(row, kColVer));
      chosen_macs.push_back(mac);
      Record record = order_record_of_row(rows, row, "planned", "");
      record["to_version"] = std::string(rows.cell(row, kColGzfVer));
      planned.push_back(std::move(record));
    }
  });
  const size_t ordered = chosen_macs.size();
  if (settings.dry_run) {
    session.stop();
    // Taken before the planned phones are merged in. It is true only when no chosen phone lacked a
    // firmware file.
    const bool well = records.empty();  // no phone asked for lacks a firmware file
    // Planned phones come first, then the ones without firmware, then the not-found MACs.
    records.insert(records.begin(), planned.begin(), planned.end());
    const bool found_all = add_macs_not_found(settings, found, &records);
    print_result(settings, records, kOrderKeys, kOrderKeys);
    note(settings, "update --dry-run: " + count_text(ordered, "phone", "phones") + " would be updated; nothing sent");
    return well && found_all ? kExitOk : kExitFailed;
  }
  if (ordered > 0 && !confirmed(settings, "Update", ordered)) return not_confirmed(settings);

  // Starts false when any chosen phone lacked a firmware file.
  bool all_well = records.empty();
  bool stopped = false;  // by Ctrl+C, SIGTERM or SIGHUP
  if (ordered == 0 && settings.outdated) note(settings, "no phone runs older firmware: nothing to update");
  if (ordered > 0) {
    UpdateOutcomes& outcomes = runtime.updates().outcomes();
    // The job id before the request. `job_done` adopts the first later id as this run's job.
    const int before = outcomes.latest_job();
    runtime.request_job(kCmdUpdateAll, std::move(chosen_macs));
    int job = 0;
    // Live progress is drawn only when not quiet and standard error is a terminal.
    ProgressView progress(stderr, !settings.quiet && standard_error_is_terminal(), terminal_rows());
    if (settings.verbose) {
      // Log lines go through the progress view so they do not tear its display. The lambda holds
      // `progress` by reference, which is why the echo is cleared before this block ends.
      event_log().set_echo([&progress](const char* text) { progress.print_line(stamped_line(text)); });
    }
    auto show = [&] {
      // Nothing is drawn until the job id is known.
      if (settings.quiet || job == 0) return;
      std::vector<PhoneProgress> lines;
      for (const PhoneUpdate& phone : outcomes.job_phones(job)) {
        lines.push_back({phone.mac, phone.name(), update_stage_name(phone.stage), phone.percent, phone.outcome});
      }
      progress.show(lines);
    };
    const std::string started = utc_now_text();
    std::map<std::string, std::string> finished;  // MAC -> when its outcome was seen final
    auto record_of = [&](const PhoneUpdate& phone) {
      const OutcomeFields fields = outcome_fields(phone);
      Record record = order_record(phone.mac, phone.ip, phone.host, from_version[phone.mac], phone.target_version,
                                   fields.outcome.c_str(), fields.reason);
      record["started"] = started;
      record["finished"] = finished[phone.mac];
      record["card"] = card_name_of(runtime, phone.mac);
      return record;
    };
    auto note_final = [&] {
      if (job == 0) return;
      for (const PhoneUpdate& phone : outcomes.job_phones(job)) {
        // Each phone's outcome is stamped and streamed once, the first time it is final.
        if (!phone.final() || finished.count(phone.mac) > 0) continue;
        finished[phone.mac] = utc_now_text();
        stream_record(settings, record_of(phone), kOrderKeys);
      }
    };
    auto job_done = [&] {
      // The job is adopted only once a new id appears after `before`.
      if (job == 0 && outcomes.latest_job() > before) job = outcomes.latest_job();
      show();
      note_final();
      // The run ends only when the adopted job reports finished.
      return job != 0 && outcomes.job_finished(job);
    };
    if (!session.run(0, job_done)) {
      stopped = true;
      // No more orders; the phones downloading now finish first, unless a
      // second request comes.
      session.finish_downloads(
          [&](int phones) {
            if (settings.quiet) {
              print_waiting(phones);
            } else {
              progress.print_line("durori-cli: " + waiting_text(phones) + "\n");
            }
          },
          [&] { job_done(); });
    }
    session.stop();  // an outcome not reached by now ends "interrupted"
    show();
    progress.finish();
    // Must run before `progress` goes out of scope, because the echo lambda refers to it.
    event_log().set_echo({});
    note_final();  // also the outcomes the stop made final
    for (const PhoneUpdate& phone : outcomes.job_phones(job)) {
      records.push_back(record_of(phone));
      // Every job phone must reach "updated" for success.
      all_well = all_well && phone.updated();
    }
    // A job that never appeared counts as failure.
    if (job == 0) all_well = false;
    // With -v the log has said it already.
    if (!settings.verbose) note(settings, format_update_summary(outcomes.job_phones(job)));
  } else {
    session.stop();
  }
  if (!add_macs_not_found(settings, found, &records)) all_well = false;
  print_result(settings, records, kOrderKeys, kOrderKeys);
  // A stop fails the run even if every phone was updated.
  return all_well && !stopped ? kExitOk : kExitFailed;
}

}  // namespace durori::cli

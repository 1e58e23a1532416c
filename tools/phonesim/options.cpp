/*
 * Defines the command line with CLI11 and turns what was parsed into a SimOptions: the fleet's
 * shape goes into the FleetPlan and the phones' behaviour into FleetSettings. Attribute options
 * are bound to local texts preset to the built-in defaults, so help can show them. Only the
 * attributes actually given are copied into the plan, so the rest stay unset and build_fleet's own
 * defaults still apply. Times are read as plain numbers into locals and turned into durations only
 * after parsing succeeds.
 */
#include "options.h"

#include <algorithm>
#include <array>

#include <CLI/CLI.hpp>

namespace durori::phonesim {
namespace {

// One row of kAttributeOptions: the field it sets, its flag and its help text.
struct AttributeOption {
  Field field;
  const char* name;
  const char* help;
};

// Each Field must appear exactly once: options are stored by a.field, and after parsing every slot
// of attribute_options is read.
constexpr std::array<AttributeOption, kFieldCount> kAttributeOptions = {{
    {Field::Tc, "--tc", "tc field"},
    {Field::Ip, "--ip", "ip field (default {ip}: the phone's own address)"},
    {Field::WebPort, "--webport", "webport field"},
    {Field::Mask, "--mask", "mask field"},
    {Field::Gate, "--gate", "gate field"},
    {Field::Mac, "--mac", "mac field (default {mac}: generated from --mac-base)"},
    {Field::Host, "--host", "host field"},
    {Field::Model, "--model", "model field"},
    {Field::Version, "--version", "version field"},
    {Field::Pcb, "--pcb", "pcb field"},
    {Field::Rom, "--rom", "rom field"},
    {Field::Logo, "--logo", "logo field"},
    {Field::Phone, "--phone", "phone field (line)"},
    {Field::Type, "--type", "type field"},
    {Field::Uname, "--uname", "uname field"},
    {Field::Svr, "--svr", "svr field"},
    {Field::Reg, "--reg", "reg field"},
    {Field::TimeOn, "--ton", "tON field"},
}};

// Same rule as in fleet_config.cpp; here it guards --ack-msg, which build_fleet never sees.
bool is_sendable(const std::string& value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    return c == ';' || static_cast<unsigned char>(c) < 0x20;
  });
}

}  // namespace

ParsedOptions parse_options(int argc, const char* const* argv) {
  ParsedOptions parsed;
  SimOptions& o = parsed.options;
  CLI::App app{
      "durori-phonesim: plays a fleet of IP phones for LDX Durori. Run it only inside a private "
      "network namespace (scripts/netns-run --aliases N -- durori-phonesim ...).",
      "durori-phonesim"};
  // Makes help list each option's default value.
  app.option_defaults()->always_capture_default();
  app.get_formatter()->column_width(34);
  app.footer(
      "Attribute texts may hold {i} (index from 0), {n} (index from 1), {ip} and {mac}; an empty "
      "text leaves the field out of the announcement. Profile: a JSON array of objects, entry k "
      "for phone k (or for \"index\"), keys tc ip webport mask gate mac host model version pcb rom "
      "logo phone type uname svr reg tON ack fault. Acknowledgement modes: seq, negated, never, after:K "
      "(acknowledge an order once it has arrived K times with the same seq). Update faults: stall:N "
      "(stop asking for blocks after N of them), no-answer (no acknowledgement and no download for "
      "update orders), old-version (reboot and come back on the old version), no-return (reboot and "
      "never come back).");

  const std::string fleet = "Fleet";
  // 0 is allowed and means the count is worked out in build_fleet.
  app.add_option("-n,--phones", o.fleet.phones, "number of phones, 1 to 1024 (0: one per profile entry, or 1)")
      ->check(CLI::Range(0, kMaxPhones))->group(fleet);
  app.add_option("--first-address", o.fleet.first_address,
                 "address of phone 0; phone i takes the i-th lab address after it (x.y.(s/250+1).(s%250+1))")
      ->group(fleet);
  app.add_option("--mac-base", o.fleet.mac_base, "MAC of phone 0 (12 hex digits); phone i has base + i")
      ->group(fleet);
  app.add_option("--profile", o.profile_path, "JSON file of per-phone attributes")
      ->check(CLI::ExistingFile)->group(fleet);

  const std::string attrs = "Attributes (for every phone)";
  const auto defaults = default_attributes();
  std::array<std::string, kFieldCount> attribute_values;
  std::array<CLI::Option*, kFieldCount> attribute_options{};
  for (const AttributeOption& a : kAttributeOptions) {
    const auto i = static_cast<size_t>(a.field);
    // Preset only for the help text; count() after parsing decides whether the value reaches the
    // plan.
    attribute_values[i] = defaults[i];
    attribute_options[i] = app.add_option(a.name, attribute_values[i], a.help)->group(attrs);
  }
  // CLI11 rejects --models given together with --model, and likewise --versions with --version.
  app.add_option("--models", o.fleet.models, "models cycled by phone index, e.g. T21,T23,T46")
                     ->delimiter(',')->group(attrs)
                     ->excludes(attribute_options[static_cast<size_t>(Field::Model)]);
  app.add_option("--versions", o.fleet.versions, "versions cycled by phone index, e.g. 1.2,1.3")
                       ->delimiter(',')->group(attrs)
                       ->excludes(attribute_options[static_cast<size_t>(Field::Version)]);

  const std::string discovery = "Discovery";
  // These locals are in milliseconds, like their options, and are converted after parsing.
  double spread_ms = 5;
  bool burst = false;
  int reannounce_ms = 500;
  app.add_option("--answer-spread-ms", spread_ms, "each phone answers a discovery after a random delay up to this")
      ->check(CLI::Range(0.0, 10000.0))->group(discovery);
  app.add_flag("--burst", burst, "answer every discovery at once, without delay")->group(discovery);
  app.add_option("--reannounce-ms", reannounce_ms, "re-announce period until the phone's stop arrives; 0: announce once")
      ->check(CLI::Range(0, 3600000))->group(discovery);

  const std::string orders = "Orders";
  app.add_option("--ack", o.fleet.ack, "acknowledgement mode: seq, negated, never or after:K")
      ->check([](const std::string& text) {
        return parse_ack_mode(text) ? std::string{} : std::string("expected seq, negated, never or after:K");
      })
      ->group(orders);
  // The delimiter splits "3,7" into two indexes.
  app.add_option("--never-ack", o.fleet.never_ack, "indexes of phones that never acknowledge, e.g. 3,7")
      ->delimiter(',')->group(orders);
  app.add_option("--fault", o.fleet.faults,
                 "phones that fail their update, as INDEX=KIND, e.g. 3=no-answer,5=stall:30,7=old-version,9=no-return")
      ->delimiter(',')->group(orders);
  app.add_option("--ack-msg", o.behaviour.ack_message,
                 "msg= text of acknowledgements (default: the order word in lower case and \" ok\")")
      ->check([](const std::string& text) {
        return is_sendable(text) ? std::string{} : std::string("must not hold ';' or control bytes");
      })
      ->group(orders);

  const std::string download = "Download";
  int timeout_ms = 300;
  int pace_ms = 0;
  int reboot_ms = 30000;
  app.add_option("--block", o.behaviour.download.block, "bytes asked for per chunk request")
      ->check(CLI::Range(1, 60000))->group(download);
  app.add_option("--chunk-timeout-ms", timeout_ms, "wait for a chunk reply before asking again")
      ->check(CLI::Range(1, 600000))->group(download);
  app.add_option("--chunk-pace-ms", pace_ms, "pause after each good chunk reply before the next request (slows a download down to watch it)")
      ->check(CLI::Range(0, 60000))->group(download);
  app.add_option("--reboot-ms", reboot_ms,
                 "after a good download a phone is silent this long, then answers with the file's version")
      ->check(CLI::Range(0, 3600000))->group(download);
  app.add_option("--retries", o.behaviour.download.retries, "retries per block before the download fails")
      ->check(CLI::Range(0, 1000))->group(download);
  app.add_option("--firmware-dir", o.firmware_dir, "folder of the served files; each download is compared with its file")
      ->check(CLI::ExistingDirectory)->group(download);

  const std::string run = "Run and report";
  std::uint64_t seed = 1;
  app.add_option("--duration", o.duration_seconds, "end after this many seconds (0: no limit)")
      ->check(CLI::Range(0.0, 1e7))->group(run);
  app.add_option("--exit-when-updated", o.exit_when_updated,
                 "end once this many phones have finished a download (complete or failed)")
      ->check(CLI::Range(0, kMaxPhones))->group(run);
  app.add_option("--linger-ms", o.linger_ms, "keep running this long after --exit-when-updated is reached")
      ->check(CLI::Range(0, 3600000))->group(run);
  app.add_option("--report", o.report_path, "write the JSON report to this file (default: standard output)")
      ->group(run);
  app.add_option("--ready-file", o.ready_file, "create this file once the sockets are bound")->group(run);
  app.add_option("--seed", seed, "seed of the answer delays")->group(run);
  // Only 1 to 2147483647 is accepted, so 0 (no parent) is reachable only by leaving the option
  // out.
  app.add_option("--parent", o.parent_pid,
                 "end as on SIGTERM once process PID, the one that started this one, has ended "
                 "(so that a test that dies leaves no fleet behind)")
      ->type_name("PID")->check(CLI::Range(1L, 2147483647L))->group(run);
  app.add_flag("--trace", o.trace, "print every datagram received and sent on standard error")->group(run);

  try {
    // CLI11 also reports help as a ParseError; app.exit prints it and returns the exit status.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    parsed.exit_code = app.exit(e);
    return parsed;
  }
  for (size_t i = 0; i < kFieldCount; ++i) {
    // count() is above 0 only for options given on the command line, so defaults never reach the
    // plan as overrides.
    if (attribute_options[i]->count() > 0) o.fleet.attributes[i] = attribute_values[i];
  }
  // --burst wins over any spread; otherwise 2.5 ms becomes 2500 µs, with any fraction of a
  // microsecond truncated.
  o.behaviour.answer_spread =
      burst ? std::chrono::microseconds(0) : std::chrono::microseconds(static_cast<std::int64_t>(spread_ms * 1000));
  o.behaviour.reannounce = std::chrono::milliseconds(reannounce_ms);
  o.behaviour.download.timeout = std::chrono::milliseconds(timeout_ms);
  o.behaviour.chunk_pace = std::chrono::milliseconds(pace_ms);
  o.behaviour.reboot = std::chrono::milliseconds(reboot_ms);
  o.behaviour.seed = seed;
  parsed.run = true;
  return parsed;
}

}  // namespace durori::phonesim

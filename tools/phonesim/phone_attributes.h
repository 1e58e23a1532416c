// What one simulated phone says about itself, how it answers orders, and
// how it fails a firmware update.
//
// The announced fields are kept in the order in which a phone writes them
// into its announcement (tc, ip, webport, ... tON); an empty field is left
// out of the announcement. The acknowledgement mode decides whether and with
// which seq the phone acknowledges an order. The update fault makes a phone
// fail the way real ones do: stop fetching after some blocks, take no
// notice of update orders, come back from its reboot on the old firmware,
// or not come back at all. Plain values; no shared state.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace durori::phonesim {

// Announced fields, in announcement order.
enum class Field : std::size_t {
  Tc, Ip, WebPort, Mask, Gate, Mac, Host, Model, Version, Pcb, Rom, Logo, Phone, Type, Uname, Svr,
  Reg, TimeOn
};
inline constexpr std::size_t kFieldCount = 18;

// The announcement key of each field ("tc", "ip", ... "tON"), in order.
inline constexpr std::array<std::string_view, kFieldCount> kFieldKeys = {
    "tc", "ip", "webport", "mask", "gate", "mac", "host", "model", "version",
    "pcb", "rom", "logo", "phone", "type", "uname", "svr", "reg", "tON"};

// The field announced under `key` (case-sensitive), or nothing.
std::optional<Field> field_for_key(std::string_view key);

// How a phone acknowledges an order.
enum class AckKind {
  Seq,      // with the order's seq
  Negated,  // with the order's seq negated
  Never,    // not at all
  After,    // with the order's seq, once the same order has arrived `after` times
};

struct AckMode {
  AckKind kind = AckKind::Seq;
  int after = 1;  // only for AckKind::After, at least 1
};

// "seq", "negated", "never" or "after:K" with K from 1 to 1000000.
std::optional<AckMode> parse_ack_mode(std::string_view text);
std::string format_ack_mode(AckMode mode);

// Whether an order that has now arrived `arrivals` times (counting this one)
// is acknowledged, and with which seq.
bool acknowledges(AckMode mode, int arrivals);
int acknowledged_seq(AckMode mode, int order_seq);

// How a phone fails a firmware update; None updates normally (after a good
// download it reboots and comes back announcing the file's version).
enum class FaultKind {
  None,
  Stall,       // stops asking for blocks once it has `stall_blocks` of them
  NoAnswer,    // takes no notice of update orders: no acknowledgement, no download
  OldVersion,  // reboots after the download and comes back on its old version
  NoReturn,    // reboots after the download and never comes back
};

struct PhoneFault {
  FaultKind kind = FaultKind::None;
  int stall_blocks = 0;  // FaultKind::Stall only
};

// "none", "stall:N" (N from 0 to 1000000), "no-answer", "old-version" or "no-return".
std::optional<PhoneFault> parse_fault(std::string_view text);
std::string format_fault(PhoneFault fault);

struct PhoneAttributes {
  std::array<std::string, kFieldCount> fields;
  AckMode ack;
  PhoneFault fault;

  const std::string& operator[](Field f) const { return fields[static_cast<std::size_t>(f)]; }
  std::string& operator[](Field f) { return fields[static_cast<std::size_t>(f)]; }
};

}  // namespace durori::phonesim

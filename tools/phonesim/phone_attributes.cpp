/*
 * Turns the text forms of a phone's acknowledgement mode and update fault into values and back,
 * and decides for each arriving order whether it is acknowledged and with which seq. Parsing is
 * exact: a known word, or a known prefix followed by a bounded whole number; anything else gives
 * nothing.
 */
#include "phone_attributes.h"

#include <charconv>

namespace durori::phonesim {

// Linear search of kFieldKeys; the index found is the Field because the enum and the key table
// list the fields in the same order.
std::optional<Field> field_for_key(std::string_view key) {
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (kFieldKeys[i] == key) return static_cast<Field>(i);
  }
  return std::nullopt;
}

namespace {

// A whole decimal number from `low` to `high`, nothing else.
std::optional<int> whole_number(std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars takes a leading '-' but no '+' or spaces; the end check refuses trailing bytes such
  // as "12x", and the range check refuses, for instance, "0" where low is 1.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<AckMode> parse_ack_mode(std::string_view text) {
  if (text == "seq") return AckMode{AckKind::Seq, 1};
  if (text == "negated") return AckMode{AckKind::Negated, 1};
  if (text == "never") return AckMode{AckKind::Never, 1};
  constexpr std::string_view kAfter = "after:";
  if (text.substr(0, kAfter.size()) != kAfter) return std::nullopt;
  // "after:3" gives After with 3; "after:", "after:0" and "after:-2" give nothing.
  const std::optional<int> k = whole_number(text.substr(kAfter.size()), 1, 1000000);
  if (!k) return std::nullopt;
  return AckMode{AckKind::After, *k};
}

std::string format_ack_mode(AckMode mode) {
  switch (mode.kind) {
    case AckKind::Seq: return "seq";
    case AckKind::Negated: return "negated";
    case AckKind::Never: return "never";
    case AckKind::After: return "after:" + std::to_string(mode.after);
  }
  // Reached only for a kind value outside the enum.
  return "seq";
}

bool acknowledges(AckMode mode, int arrivals) {
  switch (mode.kind) {
    case AckKind::Seq:
    case AckKind::Negated: return true;
    case AckKind::Never: return false;
    // With after:3, the first and second arrivals of an order get no acknowledgement; the third
    // and every later one do.
    case AckKind::After: return arrivals >= mode.after;
  }
  return false;
}

int acknowledged_seq(AckMode mode, int order_seq) {
  return mode.kind == AckKind::Negated ? -order_seq : order_seq;
}

std::optional<PhoneFault> parse_fault(std::string_view text) {
  if (text == "none") return PhoneFault{};
  if (text == "no-answer") return PhoneFault{FaultKind::NoAnswer, 0};
  if (text == "old-version") return PhoneFault{FaultKind::OldVersion, 0};
  if (text == "no-return") return PhoneFault{FaultKind::NoReturn, 0};
  constexpr std::string_view kStall = "stall:";
  if (text.substr(0, kStall.size()) != kStall) return std::nullopt;
  // The lower bound is 0 here, so "stall:0" is accepted.
  const std::optional<int> blocks = whole_number(text.substr(kStall.size()), 0, 1000000);
  if (!blocks) return std::nullopt;
  return PhoneFault{FaultKind::Stall, *blocks};
}

std::string format_fault(PhoneFault fault) {
  switch (fault.kind) {
    case FaultKind::None: return "none";
    case FaultKind::Stall: return "stall:" + std::to_string(fault.stall_blocks);
    case FaultKind::NoAnswer: return "no-answer";
    case FaultKind::OldVersion: return "old-version";
    case FaultKind::NoReturn: return "no-return";
  }
  return "none";
}

}  // namespace durori::phonesim

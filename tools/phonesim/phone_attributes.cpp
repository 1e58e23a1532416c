#include "phone_attributes.h"

#include <charconv>

namespace durori::phonesim {

std::optional<Field> field_for_key(std::string_view key) {
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (kFieldKeys[i] == key) return static_cast<Field>(i);
  }
  return std::nullopt;
}

std::optional<AckMode> parse_ack_mode(std::string_view text) {
  if (text == "seq") return AckMode{AckKind::Seq, 1};
  if (text == "negated") return AckMode{AckKind::Negated, 1};
  if (text == "never") return AckMode{AckKind::Never, 1};
  constexpr std::string_view kAfter = "after:";
  if (text.substr(0, kAfter.size()) != kAfter) return std::nullopt;
  const std::string_view count = text.substr(kAfter.size());
  int k = 0;
  const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), k);
  if (count.empty() || ec != std::errc{} || end != count.data() + count.size() || k < 1 ||
      k > 1000000) {
    return std::nullopt;
  }
  return AckMode{AckKind::After, k};
}

std::string format_ack_mode(AckMode mode) {
  switch (mode.kind) {
    case AckKind::Seq: return "seq";
    case AckKind::Negated: return "negated";
    case AckKind::Never: return "never";
    case AckKind::After: return "after:" + std::to_string(mode.after);
  }
  return "seq";
}

bool acknowledges(AckMode mode, int arrivals) {
  switch (mode.kind) {
    case AckKind::Seq:
    case AckKind::Negated: return true;
    case AckKind::Never: return false;
    case AckKind::After: return arrivals >= mode.after;
  }
  return false;
}

int acknowledged_seq(AckMode mode, int order_seq) {
  return mode.kind == AckKind::Negated ? -order_seq : order_seq;
}

}  // namespace durori::phonesim

/*
 * Turns a device row's notify and length cells into a capped download percentage and its text, and
 * picks the cell's tick or cross by comparing the cell with the phone's shown update outcome.
 */
#include "engine/outcome_marks.h"

#include <algorithm>
#include <cstdint>

namespace durori {
namespace {

std::optional<std::int64_t> plain_number(std::string_view text) {
  // Ten digits at most keeps the value below 10^10, so multiplying it by 100 later stays well
  // inside int64.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<int> notify_percent(std::string_view notify, std::string_view length) {
  const std::optional<std::int64_t> done = plain_number(notify);
  const std::optional<std::int64_t> total = plain_number(length);
  if (!done || !total || *total == 0) return std::nullopt;
  // Example: notify 450 with length 1000 gives 45; a notify of 1200 with length 1000 is capped at
  // 100.
  return static_cast<int>(std::min<std::int64_t>(100, *done * 100 / *total));
}

std::string notify_percent_text(int percent) { return std::to_string(percent) + " %"; }

OutcomeMark outcome_mark(const UpdateOutcomes& outcomes, std::string_view mac, std::string_view notify) {
  const std::optional<PhoneUpdate> shown = shown_outcome(outcomes, mac, notify);
  if (!shown) return OutcomeMark::None;
  return shown->updated() ? OutcomeMark::Success : OutcomeMark::Failure;
}

}  // namespace durori

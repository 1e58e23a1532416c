// What the device list's "notify" cell shows during and after a firmware
// update, for every window alike. While a phone fetches its file the cell
// holds the number of bytes it has asked for so far: a window draws that as
// a progress bar against the row's "gzflen" cell, with the percentage as
// its text ("42 %"). When the cell holds the phone's update outcome
// ("updated to 2.2.0", "stalled at 45 %", ...), a mark goes before the text:
// a tick for an update, a cross for a failure (a drawn symbol, not a
// character of the text, and not colour alone). Pure functions; any thread.
#pragma once

#include "engine/update_outcomes.h"

#include <optional>
#include <string>
#include <string_view>

namespace durori {

enum class OutcomeMark { None, Success, Failure };

// The download's percentage, 0 to 100 (rounded down, capped at 100), or
// nothing when notify or length is not a decimal number of at most 10
// digits, or length is 0.
std::optional<int> notify_percent(std::string_view notify, std::string_view length);

// The text the cell shows for a percentage: "42 %".
std::string notify_percent_text(int percent);

// The mark for a device row's "notify" cell: the phone's outcome when the
// cell shows exactly it, otherwise none.
OutcomeMark outcome_mark(const UpdateOutcomes& outcomes, std::string_view mac, std::string_view notify);

}  // namespace durori

// Sizes in 96-DPI units and in the pixels of a monitor. The INI file keeps
// the window's placement and the lists' column widths in 96-DPI units, so
// one INI file means the same size in both windows and at 96 DPI the values
// are the described ones; the window scales them by its monitor's DPI when
// it reads them and back when it saves them. Pure functions; any thread.
#pragma once

namespace durori {

inline constexpr int kBaseDpi = 96;

// value * dpi / 96, rounded to the nearest pixel (halves away from zero).
constexpr int scale_to_dpi(int value, int dpi) {
  if (dpi <= 0 || dpi == kBaseDpi) return value;
  const long long scaled = static_cast<long long>(value) * dpi;
  return static_cast<int>(scaled >= 0 ? (scaled + kBaseDpi / 2) / kBaseDpi : -((-scaled + kBaseDpi / 2) / kBaseDpi));
}

// value * 96 / dpi, rounded the same way: the inverse of scale_to_dpi.
constexpr int scale_to_96(int value, int dpi) {
  if (dpi <= 0 || dpi == kBaseDpi) return value;
  const long long scaled = static_cast<long long>(value) * kBaseDpi;
  return static_cast<int>(scaled >= 0 ? (scaled + dpi / 2) / dpi : -((-scaled + dpi / 2) / dpi));
}

}  // namespace durori

/*
 * Reads and writes the INI file's window placement, local bind address and port, and debug pass,
 * parsing the port as the Windows C library's atoi would. Empty IP and Port keys are written back
 * as "0" when first read, and a stored placement is used only when its position and size are large
 * enough.
 */
#include "engine/settings.h"

#include "base/ini.h"
#include "base/ini_settings.h"
#include "base/ipv4.h"

#include <climits>
#include <cstdio>

namespace durori {
namespace {

constexpr int kLocalTextSize = 31;
constexpr int kDebugPassSize = 120;
constexpr size_t kIpTextMax = 15;

// atoi as the Windows C library does it: blanks, a sign, decimal digits;
// a number beyond the int range gives INT_MAX or INT_MIN.
int text_to_int_like_atoi(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool minus = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) minus = s[i++] == '-';
  long long value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    value = value * 10 + (s[i] - '0');
    // Clamping at INT_MAX + 1 stops long digit runs from overflowing long long, while
    // "-2147483648" still comes out exactly as INT_MIN.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (minus) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

std::optional<WindowPlacement> load_window_placement(const std::string& ini_path) {
  WindowPlacement stored{ini_get_int(ini_path, "Window", "Xpos", 100),
                         ini_get_int(ini_path, "Window", "Ypos", 100),
                         ini_get_int(ini_path, "Window", "Width", 480),
                         ini_get_int(ini_path, "Window", "Height", 360)};
  // Any x or y below 1, or a size under 120 by 90, gives nothing; e.g. Xpos 0 rejects all four
  // values.
  if (stored.x >= 1 && stored.y >= 1 && stored.width >= 120 && stored.height >= 90) return stored;
  return std::nullopt;
}

void save_window_placement(const std::string& ini_path, const WindowPlacement& normal) {
  // A position with x or y below 1 leaves all four keys unchanged, matching the load check.
  if (normal.x < 1 || normal.y < 1) return;
  ini_write_int(ini_path, "Window", "Xpos", normal.x);
  ini_write_int(ini_path, "Window", "Ypos", normal.y);
  ini_write_int(ini_path, "Window", "Width", normal.width);
  ini_write_int(ini_path, "Window", "Height", normal.height);
}

void save_window_size(const std::string& ini_path, int width, int height) {
  if (width <= 0 || height <= 0) return;
  ini_write_int(ini_path, "Window", "Width", width);
  ini_write_int(ini_path, "Window", "Height", height);
}

uint32_t read_local_ip(const std::string& ini_path) {
  std::string text = ini_get_string(ini_path, "Local", "IP", "", kLocalTextSize);
  if (text.empty()) ini_write_string(ini_path, "Local", "IP", "0");
  std::string lead;
  for (char c : text) {
    if (lead.size() == kIpTextMax || !((c >= '0' && c <= '9') || c == '.')) break;
    lead.push_back(c);
  }
  // An empty or non-numeric value gives 0 without calling inet_addr_win.
  return lead.empty() ? 0 : inet_addr_win(lead.c_str());
}

int read_local_port(const std::string& ini_path) {
  std::string text = ini_get_string(ini_path, "Local", "Port", "", kLocalTextSize);
  // The text read stays empty and parses to 0.
  if (text.empty()) ini_write_string(ini_path, "Local", "Port", "0");
  return text_to_int_like_atoi(text);
}

std::string read_debug_pass(const std::string& ini_path) {
  return ini_get_string(ini_path, "Debug", "Pass", "", kDebugPassSize);
}

bool is_debug_mode(const std::string& debug_pass) { return debug_pass == kDebugPassword; }

}  // namespace durori

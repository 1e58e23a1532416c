// The settings of the INI file that belong to the program as a whole: the
// main window's placement ([Window]), the local endpoint ([Local]) and the
// debug password ([Debug] Pass). Every call goes to the file (see
// base/ini.h); callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace durori {

struct WindowPlacement {
  int x;
  int y;
  int width;
  int height;
};

// The placement stored under [Window] Xpos, Ypos, Width and Height (defaults
// 100, 100, 480, 360) when Xpos >= 1, Ypos >= 1, Width >= 120 and
// Height >= 90; nullopt when the stored placement fails that test. The
// window is then left where the window system puts a new window, and its
// placement is saved (save_window_placement) once it is shown: only then
// does the window know where it is.
std::optional<WindowPlacement> load_window_placement(const std::string& ini_path);

// Writes the four [Window] keys as "%i" text, but only when x >= 1 and
// y >= 1: a window at the screen's left or top edge keeps the stored values.
void save_window_placement(const std::string& ini_path, const WindowPlacement& normal);

// Writes [Window] Width and Height only, leaving Xpos and Ypos as stored:
// for a window system where a window cannot learn its position (Wayland).
// Nothing is written for an empty size.
void save_window_size(const std::string& ini_path, int width, int height);

// The address to bind, in network byte order, from [Local] IP: its leading
// run of digits and dots (at most 15) read as inet_addr does; 0 (any address)
// when the run is empty. A key that reads empty gets "0" written.
uint32_t read_local_ip(const std::string& ini_path);

// The port to bind from [Local] Port, read like atoi (leading blanks, a sign,
// digits; saturated at the int range); 0 lets the system choose. A key that
// reads empty gets "0" written.
int read_local_port(const std::string& ini_path);

// [Debug] Pass, at most 119 characters.
std::string read_debug_pass(const std::string& ini_path);

constexpr const char* kDebugPassword = "5927";

// True when the password read equals kDebugPassword exactly (whole string,
// case-sensitive).
bool is_debug_mode(const std::string& debug_pass);

}  // namespace durori

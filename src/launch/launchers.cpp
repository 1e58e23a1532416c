/*
 * Implements the three outside launchers and the check on the host text they receive. Each
 * launcher reads its INI keys, builds one LaunchRequest and passes it to launch. launch uses the
 * replaceable function when one is set and run_launch_request otherwise. is_web_address splits off
 * an optional port and accepts what is left either as a dotted quad or as a host name.
 */
#include "launch/launchers.h"

#include "base/ini_settings.h"
#include "log/debug_trace.h"
#include "log/event_log.h"
#include "platform/process_launch.h"

#include <cstdio>
#include <mutex>
#include <string_view>
#include <utility>

namespace durori {
namespace {

std::mutex launch_function_mutex;
LaunchFunction launch_function;  // empty: run_launch_request

void launch(LaunchRequest request) {
  LaunchFunction function;
  {
    std::lock_guard<std::mutex> lock(launch_function_mutex);
    // The function is copied under the lock and called outside it, so a slow launch does not hold
    // the mutex, and a function may itself call set_launch_function.
    function = launch_function;
  }
  // A launch that fails is neither detected nor reported: the command goes on.
  if (function) {
    function(request);
  } else {
    run_launch_request(request);
  }
}

std::string read_launcher_key(const std::string& ini_path, const char* section, const char* key) {
  return ini_read_string_written_back(ini_path, section, key, kLaunchIniValueSize);
}

const char* text_or_empty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

LaunchFunction set_launch_function(LaunchFunction function) {
  std::lock_guard<std::mutex> lock(launch_function_mutex);
  return std::exchange(launch_function, std::move(function));
}

bool run_launch_request(const LaunchRequest& request) {
  if (request.kind == LaunchRequest::Kind::DesktopOpen) return open_with_desktop(request.target);
  return launch_detached(request.target, request.args);
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_dotted_quad(std::string_view text) {
  int parts = 0;
  size_t i = 0;
  // Exactly four groups of one to three digits, with dots between them. "10.0.0" fails at the
  // missing dot; "1.2.3.4.5" fails because text remains after the fourth group.
  while (parts < 4) {
    size_t digits = 0;
    int value = 0;
    while (i < text.size() && is_digit(text[i]) && digits < 4) value = value * 10 + (text[i++] - '0'), ++digits;
    // A group above 255, such as "256", is refused.
    if (digits == 0 || digits > 3 || value > 255) return false;
    ++parts;
    if (parts < 4) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  return i == text.size();
}

// Labels of letters, digits and inner hyphens, 1 to 63 characters each, joined by single dots, 253
// characters at most. "a..b", "-a", "a-.b", ".a" and "a." all fail.
bool is_host_name(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  size_t label = 0;
  char previous = '.';
  for (const char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c);
    if (c == '.') {
      if (label == 0 || previous == '-') return false;
      label = 0;
    } else if (letter || (c == '-' && label > 0)) {
      if (++label > 63) return false;
    } else {
      return false;
    }
    previous = c;
  }
  return label > 0 && previous != '-';
}

}  // namespace

bool is_web_address(const char* address) {
  if (address == nullptr) return false;
  std::string_view text(address);
  // Only the first colon splits: "phone:81" gives host "phone" and port "81". A second colon stays
  // in the port and fails its digit test.
  const size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view port = text.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    int value = 0;
    for (const char c : port) {
      if (!is_digit(c)) return false;
      value = value * 10 + (c - '0');
    }
    // A port of "0" or "65536" is refused; five digits at most keep the value within int.
    if (value < 1 || value > 65535) return false;
    text = text.substr(0, colon);
  }
  return is_dotted_quad(text) || is_host_name(text);
}

int open_web_page(const std::string& ini_path, const char* address) {
  // A null or invalid address opens nothing but still returns 1, like every launcher.
  if (!is_web_address(address)) {
    log_event("web page: '%s' is not an address or host name with a port; not opened\n", text_or_empty(address));
    return 1;
  }
  std::string exe_file = read_launcher_key(ini_path, "Browser", "ExeFile");
  std::string web_page = read_launcher_key(ini_path, "Browser", "WebPage");

  char url[kLaunchTextSize];
  std::snprintf(url, sizeof url, "http://%s/%s", text_or_empty(address), web_page.c_str());
  debug_trace("[web_browser] uri=%s\n", url);

  if (!exe_file.empty()) {
    // The URL is the program's only argument.
    launch({LaunchRequest::Kind::Program, exe_file, {url}});
  } else {
    launch({LaunchRequest::Kind::DesktopOpen, url, {}});
  }
  return 1;
}

int open_softphone(const std::string& ini_path, const char* target) {
  std::string exe_file = read_launcher_key(ini_path, "PhonerLite", "ExeFile");

  char parameter[kLaunchTextSize];
  // A null target gives just "callto:".
  std::snprintf(parameter, sizeof parameter, "callto:%s", text_or_empty(target));
  debug_trace("[PhonerLite] %s %s\n", exe_file.c_str(), parameter);

  // Unlike the web page, there is no fallback to the desktop's handler.
  if (!exe_file.empty()) launch({LaunchRequest::Kind::Program, exe_file, {parameter}});
  return 1;
}

int open_firmware_folder(const std::string& ini_path, const std::string& firmware_dir) {
  std::string path = read_launcher_key(ini_path, "GzfFolder", "Path");
  if (path.empty()) path = firmware_dir;
  if (!path.empty()) launch({LaunchRequest::Kind::DesktopOpen, path, {}});
  return 1;
}

}  // namespace durori

#include "launch/launchers.h"

#include "base/ini_settings.h"
#include "log/debug_trace.h"
#include "platform/process_launch.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace durori {
namespace {

std::mutex launch_function_mutex;
LaunchFunction launch_function;  // empty: run_launch_request

void launch(LaunchRequest request) {
  LaunchFunction function;
  {
    std::lock_guard<std::mutex> lock(launch_function_mutex);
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

int open_web_page(const std::string& ini_path, const char* address) {
  std::string exe_file = read_launcher_key(ini_path, "Browser", "ExeFile");
  std::string web_page = read_launcher_key(ini_path, "Browser", "WebPage");

  char url[kLaunchTextSize];
  std::snprintf(url, sizeof url, "http://%s/%s", text_or_empty(address), web_page.c_str());
  debug_trace("[web_browser] uri=%s\n", url);

  if (!exe_file.empty()) {
    launch({LaunchRequest::Kind::Program, exe_file, {url}});
  } else {
    launch({LaunchRequest::Kind::DesktopOpen, url, {}});
  }
  return 1;
}

int open_softphone(const std::string& ini_path, const char* target) {
  std::string exe_file = read_launcher_key(ini_path, "PhonerLite", "ExeFile");

  char parameter[kLaunchTextSize];
  std::snprintf(parameter, sizeof parameter, "callto:%s", text_or_empty(target));
  debug_trace("[PhonerLite] %s %s\n", exe_file.c_str(), parameter);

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

// The three device-menu commands that leave the program: a phone's web pages
// in a browser, a call with the softphone, and the firmware folder in the
// file manager. Each reads what to start from the INI file it is given
// (creating missing keys empty, so the user finds them there after a first
// use), hands one request to the system and returns at once; none waits
// for, or looks at, the launched program.
//
// A configured program is started directly with its one argument, never
// through a shell: the host text comes from the network, and
// "10.0.0.5;touch /tmp/x" reaches the program as one argument and runs
// nothing else. Without a configured browser the URL goes to the desktop's
// handler.
//
// Called on the main thread; the launch function may be replaced from any
// thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace durori {

// The URL and the softphone argument are held in this many bytes: a longer
// text is cut to kLaunchTextSize - 1 characters.
constexpr int kLaunchTextSize = 264;
// INI values are read into buffers of this size (at most 259 characters).
constexpr int kLaunchIniValueSize = 260;

// Web page: reads [Browser] ExeFile and WebPage, builds "http://<address>/<page>"
// (address already carries ":port" when the port is not 80), writes the debug
// trace "[web_browser] uri=<url>\n", then starts ExeFile with the URL, or
// opens the URL with the desktop's handler when ExeFile is empty. Returns 1.
// The address comes from the phone's announcement, so only a dotted-quad
// address or a valid host name, either with ":" and a numeric port, is
// opened; anything else is logged ("web page: ... not opened") instead.
int open_web_page(const std::string& ini_path, const char* address);

// True for "10.0.0.5", "10.0.0.5:8080", "phone-1.site.lan", "phone:81".
bool is_web_address(const char* address);

// Softphone: reads the "PhonerLite" section's ExeFile key, writes the debug trace
// "[PhonerLite] <program> callto:<target>\n" and starts the program with
// "callto:<target>". An empty ExeFile starts nothing. Returns 1.
int open_softphone(const std::string& ini_path, const char* target);

// Firmware folder: reads [GzfFolder] Path and opens that value, unchanged,
// with the desktop's handler; an empty Path opens firmware_dir, the
// firmware folder in use (nothing when that is empty too). Returns 1.
int open_firmware_folder(const std::string& ini_path, const std::string& firmware_dir);

// One request to the system, as the launchers make it.
struct LaunchRequest {
  enum class Kind {
    Program,      // start `target` (a program) with `args`
    DesktopOpen,  // open `target` (a URL or a folder) with the desktop's handler
  };
  Kind kind = Kind::Program;
  std::string target;
  std::vector<std::string> args;
};

// The process-wide launch function that carries out the launchers'
// requests. The default, run_launch_request, starts programs with
// launch_detached and opens URLs and folders with open_with_desktop. Tests
// replace it to see the requests without a desktop; an empty function
// restores the default. Returns the previous function.
using LaunchFunction = std::function<bool(const LaunchRequest& request)>;
LaunchFunction set_launch_function(LaunchFunction function);

bool run_launch_request(const LaunchRequest& request);

}  // namespace durori

/*
 * Builds a Runtime on a throwaway program directory and drives its schedule from a background
 * thread. The constructor writes the INI file and clears the log list before the Runtime exists,
 * so the Runtime starts from that configuration. start_ticking and stop share the ticking_ flag,
 * and each tick holds turn_, so held() calls from a test never overlap a tick.
 */
#include "headless_runtime.h"

#include "base/program_paths.h"
#include "log/event_log.h"

#include <cstdlib>
#include <cstring>

namespace durori::testing {

bool inside_private_network() {
  const char* flag = std::getenv("DURORI_NETNS");
  return flag != nullptr && std::strcmp(flag, "1") == 0;
}

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    // When time runs out the predicate gets one last check, so a condition that turned true during
    // the final sleep still counts.
    if (std::chrono::steady_clock::now() >= end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

HeadlessRuntime::HeadlessRuntime(const std::string& ini_text, bool debug_mode) : paths_(program_paths_in(dir_.dir())) {
  if (!ini_text.empty()) write_file(paths_.ini_path, ini_text);
  clear_log_list();
  runtime_ = std::make_unique<Runtime>(runtime_config(paths_, debug_mode));
}

HeadlessRuntime::~HeadlessRuntime() { stop(); }

std::string HeadlessRuntime::ini_path() const { return paths_.ini_path; }
std::string HeadlessRuntime::firmware_dir() const { return paths_.firmware_dir; }

RuntimeConfig runtime_config(const ProgramPaths& paths, bool debug_mode) {
  RuntimeConfig config;
  config.debug_mode = debug_mode;
  config.ini_path = paths.ini_path;
  config.firmware_dir = paths.firmware_dir;
  return config;
}

void HeadlessRuntime::start_ticking() {
  if (ticking_.exchange(true)) return;
  ticker_ = std::thread([this] {
    auto next = std::chrono::steady_clock::now();
    while (ticking_.load()) {
      {
        std::lock_guard<std::mutex> turn(turn_);
        runtime_->tick();
      }
      // The wake time advances from the previous target, not from now, so a slow tick does not
      // push later ticks back.
      next += std::chrono::milliseconds(100);
      std::this_thread::sleep_until(next);
    }
  });
}

void HeadlessRuntime::stop() {
  // The ticker is joined before the workers stop, and stopped_ keeps the destructor's second call
  // from stopping them again.
  if (ticking_.exchange(false) && ticker_.joinable()) ticker_.join();
  if (runtime_ && !stopped_) runtime_->stop_workers();
  stopped_ = true;
}

bool HeadlessRuntime::wait_started(std::chrono::milliseconds limit) {
  return wait_until([this] { return runtime_->endpoint().scan_step.load() >= 6; }, limit);
}

}  // namespace durori::testing

/*
 * Starts durori-phonesim with posix_spawn, optionally behind a launcher command, adding a ready
 * file and a report file in its own TempDir and this process's PID as --parent. ended() reaps the
 * child without blocking and caches its exit code; wait_ready, wait_ended and stop_and_report all
 * poll through it. The destructor kills and reaps a child still running.
 */
#include "phonesim_process.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace durori::testing {

std::string phonesim_program() { return DURORI_PHONESIM; }

std::vector<std::string> site_switch_launcher(const std::string& card) {
  return {DURORI_NETNS_SITE, "exec", card, "--"};
}

PhonesimProcess::PhonesimProcess(std::vector<std::string> options, std::vector<std::string> launcher) {
  std::vector<std::string> args = std::move(launcher);
  args.push_back(phonesim_program());
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("--ready-file");
  args.push_back(dir_.file("ready"));
  args.push_back("--report");
  args.push_back(dir_.file("report.json"));
  // The fleet ends with this test, even when the test dies early.
  args.push_back("--parent");
  args.push_back(std::to_string(::getpid()));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // argv[0] is both the path posix_spawn runs and the first argument, and posix_spawn does not
  // search PATH, so a launcher's first word must be a path; a failed spawn leaves pid_ at -1,
  // which ended() treats as ended.
  if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
}

PhonesimProcess::~PhonesimProcess() {
  if (pid_ > 0 && !ended()) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

bool PhonesimProcess::wait_ready(std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (file_exists(dir_.file("ready"))) return true;
    if (ended()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool PhonesimProcess::ended() {
  if (pid_ <= 0) return true;
  if (exit_code_ >= 0) return true;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    // A child ended by a signal is recorded as 128 plus the signal number, so SIGTERM gives 143.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }
  return false;
}

bool PhonesimProcess::wait_ended(std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!ended()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

nlohmann::json PhonesimProcess::stop_and_report() {
  if (!ended()) {
    ::kill(pid_, SIGTERM);
    wait_ended(std::chrono::seconds(10));
  }
  return report();
}

nlohmann::json PhonesimProcess::report() {
  std::string text = read_file(dir_.file("report.json"));
  // A missing or empty report gives a null value; unparsable text gives a discarded value, since
  // parse is told not to throw.
  if (text.empty()) return nlohmann::json();
  return nlohmann::json::parse(text, nullptr, false);
}

const nlohmann::json* report_phone(const nlohmann::json& report, const std::string& mac) {
  if (!report.contains("phones")) return nullptr;
  for (const auto& phone : report["phones"]) {
    if (phone.value("mac", "") == mac) return &phone;
  }
  return nullptr;
}

}  // namespace durori::testing

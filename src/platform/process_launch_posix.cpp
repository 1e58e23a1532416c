#include "platform/process_launch.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace durori {
namespace {

// Waits for the child on a thread of its own, so the launch returns at once
// and the child's exit status is collected whenever it comes.
void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: collect the child now if it has already ended.
    ::waitpid(pid, nullptr, WNOHANG);
  }
}

// Attributes and file actions of one spawn: stdin from /dev/null, no other
// descriptor of ours beyond stdout and stderr, an empty signal mask, default
// signal dispositions and a session of its own.
class SpawnSettings {
 public:
  SpawnSettings() {
    actions_ready_ = posix_spawn_file_actions_init(&actions_) == 0;
    attr_ready_ = posix_spawnattr_init(&attr_) == 0;
    ok_ = actions_ready_ && attr_ready_ &&
          posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors that other code opened without close-on-exec stay ours too.
    ok_ = ok_ && posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0;
#endif
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
    flags |= POSIX_SPAWN_SETSID;
#else
    flags |= POSIX_SPAWN_SETPGROUP;  // process group 0: a group of its own
#endif
    ok_ = ok_ && posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
          posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
          posix_spawnattr_setflags(&attr_, flags) == 0;
  }
  ~SpawnSettings() {
    if (actions_ready_) posix_spawn_file_actions_destroy(&actions_);
    if (attr_ready_) posix_spawnattr_destroy(&attr_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  bool ok() const { return ok_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  bool actions_ready_ = false;
  bool attr_ready_ = false;
  bool ok_ = false;
};

}  // namespace

bool launch_detached(const std::string& program, const std::vector<std::string>& args) {
  if (program.empty()) return false;
  SpawnSettings settings;
  if (!settings.ok()) return false;

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  if (posix_spawnp(&pid, program.c_str(), settings.actions(), settings.attr(), argv.data(),
                   environ) != 0) {
    return false;
  }
  reap_in_background(pid);
  return true;
}

bool open_with_desktop(const std::string& target) { return launch_detached("xdg-open", {target}); }

}  // namespace durori

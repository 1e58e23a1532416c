/*
 * Tests launch_detached and open_with_desktop by starting helper programs in a TempDir and
 * watching what they leave behind. An ArgvRecorder program reports the arguments it received, a
 * shell script writes where its descriptors point, and /proc is scanned for children of this
 * process. The desktop test puts a fake xdg-open first on PATH only for the one call. On Windows
 * the three POSIX tests are skipped with the reason given.
 */
#include "platform/process_launch.h"

#include "argv_recorder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace durori {
namespace {

using durori::testing::ArgvRecorder;
using durori::testing::read_file;
using durori::testing::TempDir;
using durori::testing::write_file;

#ifndef _WIN32
// States ('Z', 'S', ...) of the processes whose parent is this process.
std::vector<char> child_states() {
  // With no /proc the returned list is empty, which the zombie test reads as no children left.
  std::vector<char> states;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return states;
  const std::string self = std::to_string(::getpid());
  while (dirent* entry = ::readdir(proc)) {
    // Only directories named by a number are processes; entries such as "self" are skipped.
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may itself hold spaces or ')', so fields are parsed after
    // the last ')'; e.g. "12 (a) b) S 34 ..." yields state S and parent 34.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    char ppid[32] = {};
    // The parent pid is compared as text with this process's pid; %31s keeps the read inside the
    // 32-byte buffer.
    if (std::sscanf(stat.c_str() + close + 1, " %c %31s", &state, ppid) == 2 && self == ppid) {
      states.push_back(state);
    }
  }
  ::closedir(proc);
  return states;
}
#endif

// Each case must fail at launch: an empty name, a name not found on PATH, a path that does not
// exist, and a script never given execute permission.
TEST(ProcessLaunchTest, ProgramThatCannotStartIsReported) {
  TempDir dir;
  write_file(dir.file("not-executable"), "#!/bin/sh\nexit 0\n");
  const std::string cases[] = {
      "",
      "durori-no-such-program-on-path",
      "/nonexistent/durori-program",
      dir.file("not-executable"),
  };
  for (const std::string& program : cases) {
    EXPECT_FALSE(launch_detached(program, {"x"})) << "program \"" << program << "\"";
  }
}

TEST(ProcessLaunchTest, ArgumentsArriveVerbatimAndRunNothing) {
  TempDir dir;
  ArgvRecorder recorder(dir, "recorder");
  const std::string marker = dir.file("shell-ran");
  // Shell quoting, separators, substitutions, globs, an empty string, a newline and an option-like
  // word; if any passed through a shell, the touch would create the marker.
  const std::vector<std::string> args = {
      "a b",   "it's \"quoted\"", "x;touch " + marker, "$(touch " + marker + ")",
      "`id`",  "*",               "",                  "two\nlines",
      "-n",    "a|b&&c>d",
  };
  ASSERT_TRUE(launch_detached(recorder.program(), args));
  auto received = recorder.wait_for_args();
  ASSERT_TRUE(received.has_value());
  // Exact vector equality, so order, the empty argument and the embedded newline must all survive.
  EXPECT_EQ(*received, args);
  EXPECT_FALSE(durori::testing::file_exists(marker));
}

#ifdef _WIN32
TEST(ProcessLaunchTest, ChildGetsNullInputAndNoDescriptorOfOurs) {
  GTEST_SKIP() << "POSIX descriptors and /proc; ShellExecuteW hands a started program no handle of ours";
}
TEST(ProcessLaunchTest, EndedChildIsReapedAndLeavesNoZombie) {
  GTEST_SKIP() << "POSIX zombies; Windows keeps no record of an ended child that must be collected";
}
TEST(ProcessLaunchTest, DesktopOpenHandsTheTargetToXdgOpen) {
  GTEST_SKIP() << "xdg-open; on Windows \"open\" goes to the user's registered handler, not replaced here";
}
#else
TEST(ProcessLaunchTest, ChildGetsNullInputAndNoDescriptorOfOurs) {
  TempDir dir;
  // A descriptor opened without close-on-exec must not reach the child either.
  const std::string leaky_file = dir.file("leaky");
  // Opened without O_CLOEXEC, so it would be inherited across exec unless the launcher keeps it
  // out.
  int leaky = ::open(leaky_file.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(leaky, 0);
  // The script lists what its standard input and each of its descriptors are.
  const std::string record = dir.file("fds");
  const std::string script = dir.file("fds.sh");
  // Writing to .tmp and renaming means the record appears only when complete, so the wait loop
  // never reads half a list; its first line is where descriptor 0 points.
  write_file(script, "#!/bin/sh\n"
                     "{ readlink /proc/$$/fd/0; for f in /proc/$$/fd/*; do readlink \"$f\"; done; true; }"
                     " > '" + record + ".tmp' && mv '" + record + ".tmp' '" + record + "'\n");
  ::chmod(script.c_str(), 0755);

  // The leaky descriptor is closed only after the launch, so it is open while the child is
  // spawned.
  bool started = launch_detached(script, {});
  ::close(leaky);
  ASSERT_TRUE(started);
  // Waits at most 3000 × 10 ms, about 30 s, for the script's record.
  for (int i = 0; i < 3000 && !durori::testing::file_exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string seen = read_file(record);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.substr(0, seen.find('\n')), "/dev/null");
  // No descriptor of the child may point at the file opened above.
  EXPECT_EQ(seen.find(leaky_file), std::string::npos) << "open in the child:\n" << seen;
}

TEST(ProcessLaunchTest, EndedChildIsReapedAndLeavesNoZombie) {
  TempDir dir;
  ArgvRecorder recorder(dir, "recorder");
  ASSERT_TRUE(launch_detached(recorder.program(), {"once"}));
  ASSERT_TRUE(recorder.wait_for_args().has_value());
  // The child ends right after its record; give the reaper a bounded while.
  std::vector<char> states = child_states();
  // Polls up to 1000 × 10 ms until no child of this process is listed; an unreaped child stays
  // listed as 'Z'.
  for (int i = 0; i < 1000 && !states.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    states = child_states();
  }
  EXPECT_EQ(std::count(states.begin(), states.end(), 'Z'), 0);
  EXPECT_TRUE(states.empty()) << states.size() << " child process(es) left";
}

TEST(ProcessLaunchTest, DesktopOpenHandsTheTargetToXdgOpen) {
  TempDir dir;
  ArgvRecorder fake_xdg_open(dir, "xdg-open");
  // PATH is saved and restored so the fake xdg-open in the temp directory wins only during
  // open_with_desktop.
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path != nullptr ? old_path : "";
  ::setenv("PATH", (dir.path().string() + ":" + saved).c_str(), 1);
  bool started = open_with_desktop("http://10.0.0.5:8080/a b;c");
  ::setenv("PATH", saved.c_str(), 1);

  ASSERT_TRUE(started);
  auto received = fake_xdg_open.wait_for_args();
  ASSERT_TRUE(received.has_value());
  // The space and semicolon must reach xdg-open inside one argument.
  EXPECT_EQ(*received, std::vector<std::string>{"http://10.0.0.5:8080/a b;c"});
}
#endif

}  // namespace
}  // namespace durori

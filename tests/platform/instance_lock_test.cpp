/*
 * Tests the single-instance lock. The path of a program file becomes a lock name, one acquire per
 * path succeeds, and later acquires report AlreadyRunning until the holder releases it or ends. On
 * Windows the lock is a named mutex, and the probe program is started to look at the lock from
 * another process. On POSIX the lock is a file in a folder chosen in this order: $XDG_RUNTIME_DIR,
 * then $TMPDIR/durori-<euid>, then $XDG_CACHE_HOME/durori. The tests check which folder is chosen,
 * its owner and mode, that links are not followed, and that other processes see the lock.
 * Environment changes are undone in TearDown or by ScopedEnvironment.
 */
#include "platform/instance_lock.h"

#include "test_support.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace durori {
namespace {

using durori::testing::TempDir;

// Each '/', '\\' and ':' becomes '|'. In "D:\\Tools" the colon and the backslash sit side by side,
// which gives two bars. An empty path gives an empty name.
TEST(InstanceLockNameTest, SeparatorsBecomeBars) {
  const struct {
    const char* program_file;
    const char* name;
  } cases[] = {
      {"/opt/d/durori", "|opt|d|durori"},
      {"D:\\Tools\\durori.exe", "D||Tools|durori.exe"},
      {"/home/a b/x:y\\z", "|home|a b|x|y|z"},
      {"durori", "durori"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(instance_lock_name(c.program_file), c.name) << c.program_file;
  }
}

TEST(InstanceLockNameTest, LongPathsKeepAReadablePrefixAndStayDistinct) {
  // The file name wraps the mangled path in "durori-instance-" and ".lock".
  EXPECT_EQ(instance_lock_file_name("/opt/d/durori"), "durori-instance-|opt|d|durori.lock");

  // A 290-character folder pushes the plain name past 255 bytes.
  const std::string folder = "/" + std::string(290, 'f') + "/";
  std::string a = instance_lock_file_name(folder + "durori");
  std::string b = instance_lock_file_name(folder + "durorj");
  // The two paths differ only in their last letter, so the name must reflect the end of the path
  // and not just its start.
  EXPECT_NE(a, b);
  for (const std::string& name : {a, b}) {
    EXPECT_LE(name.size(), 255u) << name;
    // At least the first 100 characters of the mangled folder stay at the front of the name.
    EXPECT_EQ(name.rfind("durori-instance-|" + std::string(100, 'f'), 0), 0u) << name;
  }
}

#ifdef _WIN32
// Windows: the lock is a named mutex. Each test takes the lock of a program
// file in a temporary folder of its own, so no two runs share a name.
class InstanceLockTest : public ::testing::Test {
 protected:
  TempDir programs_;
};

// Runs a program and returns its exit code, -1 when it could not run.
int run(const std::string& program) {
  std::wstring command = std::filesystem::path(program).wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // The path is quoted as argv[0] so a space in the temporary folder does not split it.
  std::wstring line = L"\"" + command + L"\"";
  if (!::CreateProcessW(command.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    return -1;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  // The exit code comes back as the probe's return value, for example kExitAlreadyRunning.
  return static_cast<int>(code);
}

TEST_F(InstanceLockTest, LockNameIsTheMangledProgramPath) {
  const std::string program = programs_.file("durori.exe");
  InstanceLockResult result = InstanceLockResult::Failed;
  InstanceLock lock = InstanceLock::acquire(program, &result, nullptr);
  ASSERT_EQ(result, InstanceLockResult::Acquired);
  EXPECT_EQ(lock.lock_file(), instance_lock_name(program));
  // The mutex name holds no separator or colon.
  EXPECT_EQ(lock.lock_file().find_first_of("\\/:"), std::string::npos) << lock.lock_file();
}

// A start of the program while another process holds its lock ends with 183;
// once the holder lets go, the next start runs.
TEST_F(InstanceLockTest, SecondStartOfTheProgramEndsWith183) {
  const std::string probe = programs_.file("instance_lock_probe.exe");
  // The probe is copied into this test's folder, so its lock name comes from that path.
  std::filesystem::copy_file(DURORI_INSTANCE_LOCK_PROBE, probe);
  EXPECT_EQ(run(probe), 0);  // nobody holds it

  InstanceLockResult result = InstanceLockResult::Failed;
  // The test takes the lock of the copied probe's own path, which is the lock the probe will try
  // to take.
  InstanceLock holder = InstanceLock::acquire(probe, &result, nullptr);
  ASSERT_EQ(result, InstanceLockResult::Acquired);
  EXPECT_EQ(run(probe), kExitAlreadyRunning);
  // A second refused start shows that a refused start leaves the holder's lock in place.
  EXPECT_EQ(run(probe), kExitAlreadyRunning);

  // A copy in another folder takes a lock of its own.
  TempDir elsewhere;
  const std::string copy = elsewhere.file("instance_lock_probe.exe");
  std::filesystem::copy_file(DURORI_INSTANCE_LOCK_PROBE, copy);
  // The probe checks its own path, and this copy's path is different, so it gets a lock of its
  // own.
  EXPECT_EQ(run(copy), 0);

  holder.release();
  // Once released, the next start acquires the lock again.
  EXPECT_EQ(run(probe), 0);
}

TEST_F(InstanceLockTest, VeryLongPathsStillGiveALock) {
  const std::string program = programs_.file(std::string(300, 'p') + ".exe");
  InstanceLockResult result = InstanceLockResult::Failed;
  InstanceLock first = InstanceLock::acquire(program, &result, nullptr);
  ASSERT_EQ(result, InstanceLockResult::Acquired);
  // A lock that finds the program running holds nothing, so dropping it at once leaves first's
  // lock in place.
  InstanceLock::acquire(program, &result, nullptr);
  EXPECT_EQ(result, InstanceLockResult::AlreadyRunning);
  // A path that differs only near the end of the long name still gets a separate lock.
  InstanceLock::acquire(programs_.file(std::string(300, 'p') + "2.exe"), &result, nullptr);
  EXPECT_EQ(result, InstanceLockResult::Acquired);
}

#else
// Runs a program (PATH lookup) and returns its exit code, -1 when it could
// not run or did not exit normally.
int run(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  // posix_spawnp looks argv[0] up in PATH. The child inherits environ, including the
  // XDG_RUNTIME_DIR this test set.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  // Only EINTR is retried; any other waitpid failure counts as not run.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child ended by a signal gives -1, not an exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every test keeps its lock files in a folder of its own, given to the lock
// as $XDG_RUNTIME_DIR.
class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved so TearDown can put the old value back, or unset the variable when there was none.
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    had_runtime_dir_ = old != nullptr;
    if (had_runtime_dir_) old_runtime_dir_ = old;
    ::chmod(runtime_.path().c_str(), 0700);  // a runtime folder is the user's alone
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
  }
  void TearDown() override {
    if (had_runtime_dir_) {
      ::setenv("XDG_RUNTIME_DIR", old_runtime_dir_.c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

  std::string lock_file_of(const std::string& program) const {
    // The lock file path inside the runtime folder set in SetUp.
    return runtime_.file(instance_lock_file_name(program));
  }

  TempDir runtime_;
  TempDir programs_;
  bool had_runtime_dir_ = false;
  std::string old_runtime_dir_;
};

// Sets environment variables for a test and puts them back after it.
class ScopedEnvironment {
 public:
  // Whatever a test set is put back when the object goes, even after a failed assertion returns
  // early.
  ~ScopedEnvironment() { restore(); }
  void restore() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    saved_.clear();
  }
  void set(const std::string& name, const char* value) {
    // Only the first set of a name saves the old value, so repeated sets still restore the value
    // from before the first one.
    if (saved_.count(name) == 0) {
      const char* old = std::getenv(name.c_str());
      // nullopt marks a variable that was unset, and restore unsets it again.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value, 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Without a usable $XDG_RUNTIME_DIR: a temporary folder that every user may
// write to, as /tmp is, and a cache folder of the user's.
class FallbackLockFolderTest : public InstanceLockTest {
 protected:
  void SetUp() override {
    InstanceLockTest::SetUp();
    // All permissions plus the sticky bit make mode 1777, like /tmp.
    std::filesystem::permissions(shared_tmp_.path(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    // With XDG_RUNTIME_DIR unset, the lock folder has to come from TMPDIR or XDG_CACHE_HOME.
    env_.set("XDG_RUNTIME_DIR", nullptr);
    env_.set("TMPDIR", shared_tmp_.path().c_str());
    env_.set("XDG_CACHE_HOME", cache_.path().c_str());
  }
  void TearDown() override {
    // env_ goes first. It restores the runtime_ value from the base SetUp, which the base TearDown
    // then replaces with the original.
    env_.restore();
    InstanceLockTest::TearDown();
  }

  // The fallback folder's name carries the effective user id, so each user gets a different
  // folder.
  std::string own_folder() const { return shared_tmp_.file("durori-" + std::to_string(::geteuid())); }
  std::string cache_folder() const { return cache_.file("durori"); }

  TempDir shared_tmp_;
  TempDir cache_;
  ScopedEnvironment env_;
};

TEST_F(InstanceLockTest, LockFolderIsTheRuntimeDirWhenUsable) {
  EXPECT_EQ(instance_lock_folder(), runtime_.path().string());
  ScopedEnvironment env;
  // Extra trailing slashes are dropped, so the same folder comes back.
  env.set("XDG_RUNTIME_DIR", (runtime_.path().string() + "//").c_str());
  EXPECT_EQ(instance_lock_folder(), runtime_.path().string());
}

// $XDG_RUNTIME_DIR holds the locks only when it is the user's own folder
// with mode 0700; any other falls back to the user's own folder.
TEST_F(FallbackLockFolderTest, ARuntimeDirThatIsNotTheUsersAloneIsPassedOver) {
  TempDir runtimes;
  // mkdir's mode is reduced by the umask, so each folder here is set to its exact mode with chmod
  // afterwards.
  const std::string private_dir = runtimes.file("private");
  ::mkdir(private_dir.c_str(), 0700);
  ::chmod(private_dir.c_str(), 0700);
  const struct {
    const char* label;
    std::function<std::string()> plant;  // gives the value of $XDG_RUNTIME_DIR
    bool used;
  } cases[] = {
      {"own, mode 0700", [&] { return private_dir; }, true},
      {"own, mode 0700, trailing slash", [&] { return private_dir + "/"; }, true},
      {"mode 0755",
       [&] {
         const std::string d = runtimes.file("open");
         ::mkdir(d.c_str(), 0755);
         ::chmod(d.c_str(), 0755);
         return d;
       },
       false},
      {"mode 1777, as /tmp",
       [&] {
         const std::string d = runtimes.file("shared");
         ::mkdir(d.c_str(), 0700);
         ::chmod(d.c_str(), 01777);
         return d;
       },
       false},
      {"a link to a private folder",
       [&] {
         const std::string d = runtimes.file("link");
         // The link is passed over even though its target would pass, so the check is made on the
         // link itself.
         std::filesystem::create_directory_symlink(private_dir, d);
         return d;
       },
       false},
      {"a file",
       [&] {
         const std::string d = runtimes.file("file");
         durori::testing::write_file(d, "x");
         return d;
       },
       false},
      {"another user's folder",
       [&] {
         const std::string d = runtimes.file("theirs");
         ::mkdir(d.c_str(), 0700);
         ::chmod(d.c_str(), 0700);
         // Only root can give the folder to user 4242. The result is ignored, and the expected
         // outcome depends on the user the test runs as.
         if (::geteuid() == 0) (void)!::chown(d.c_str(), 4242, 4242);
         return d;
       },
       ::geteuid() != 0},  // only root can plant it; otherwise it is the user's own
  };
  for (const auto& c : cases) {
    const std::string value = c.plant();
    env_.set("XDG_RUNTIME_DIR", value.c_str());
    // Any value that is passed over leads to the fallback folder in the shared temporary folder.
    const std::string expected = c.used ? private_dir : own_folder();
    EXPECT_EQ(instance_lock_folder(), expected) << c.label;
  }
}

TEST_F(FallbackLockFolderTest, WithoutARuntimeDirTheLocksLiveInAFolderOfTheUsersOwn) {
  // Empty, relative, missing and unset values all count as unusable. nullptr makes env_.set unset
  // the variable.
  const char* unusable[] = {"", "relative/dir", "/nonexistent/durori-runtime", nullptr};
  for (const char* value : unusable) {
    env_.set("XDG_RUNTIME_DIR", value);
    EXPECT_EQ(instance_lock_folder(), own_folder()) << (value ? value : "(unset)");
  }
  struct stat st {};
  // lstat looks at the name itself, so a link there would not pass as a folder.
  ASSERT_EQ(::lstat(own_folder().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  // The fallback folder is made owned by the effective user with mode 0700 exactly.
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  InstanceLockResult result = InstanceLockResult::Failed;
  InstanceLock lock = InstanceLock::acquire(programs_.file("durori"), &result, nullptr);
  EXPECT_EQ(result, InstanceLockResult::Acquired);
  // The lock file is the file name from instance_lock_file_name, placed directly inside the
  // fallback folder.
  EXPECT_EQ(lock.lock_file(), own_folder() + "/" + instance_lock_file_name(programs_.file("durori")));
}

// A folder of that name that others may enter, that is not a folder, or
// (as root can show) that belongs to another user, is never used: the
// user's cache folder is.
TEST_F(FallbackLockFolderTest, AFolderThatIsNotTheUsersAloneIsPassedOver) {
  const std::string own = own_folder();
  const std::string elsewhere = cache_.file("elsewhere");
  // elsewhere is the private folder that the link case points to.
  std::filesystem::create_directory(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);
  const struct {
    const char* label;
    std::function<void()> plant;
  } cases[] = {
      {"mode 0755", [&] { ::mkdir(own.c_str(), 0755); ::chmod(own.c_str(), 0755); }},
      {"mode 0770", [&] { ::mkdir(own.c_str(), 0770); ::chmod(own.c_str(), 0770); }},
      {"a file", [&] { durori::testing::write_file(own, "x"); }},
      {"a link to a private folder", [&] { std::filesystem::create_directory_symlink(elsewhere, own); }},
      {"another user's folder",
       [&] {
         ::mkdir(own.c_str(), 0700);
         if (::geteuid() == 0) (void)!::chown(own.c_str(), 4242, 4242);
       }},
  };
  for (const auto& c : cases) {
    // Each case starts with no own folder, so one case's plant does not carry into the next.
    std::filesystem::remove_all(own);
    c.plant();
    // Without root the chown never ran, so the folder is the user's own and would rightly be used.
    // The check is skipped for that case.
    if (std::string(c.label) == "another user's folder" && ::geteuid() != 0) continue;  // only root can plant it
    EXPECT_EQ(instance_lock_folder(), cache_folder()) << c.label;
    struct stat st {};
    ASSERT_EQ(::lstat(cache_folder().c_str(), &st), 0);
    // The cache folder it falls back to is made with mode 0700 as well.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << c.label;
  }
}

// Two users start the same program file: each takes a lock of its own, and
// each user's second start still finds its first.
TEST_F(FallbackLockFolderTest, TwoUsersDoNotLockEachOtherOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a start as a second user";
  const std::string program = programs_.file("durori");
  InstanceLockResult result = InstanceLockResult::Failed;
  InstanceLock first = InstanceLock::acquire(program, &result, nullptr);
  ASSERT_EQ(result, InstanceLockResult::Acquired);

  // The child reports its two results through the pipe, because its gtest checks would not reach
  // the parent.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    ::alarm(60);
    // The '?' bytes stay if the user switch fails, and the parent's checks then reject them.
    char answer[2] = {'?', '?'};
    // setgid comes first: after setuid to another user, the process could no longer change its
    // group.
    if (::setgid(4242) == 0 && ::setuid(4242) == 0) {
      InstanceLockResult r = InstanceLockResult::Failed;
      InstanceLock mine = InstanceLock::acquire(program, &r, nullptr);
      // 'A' means Acquired, 'R' means AlreadyRunning and 'F' means Failed.
      answer[0] = r == InstanceLockResult::Acquired ? 'A' : r == InstanceLockResult::AlreadyRunning ? 'R' : 'F';
      // The second acquire happens while mine is still held, as a second start by the same user
      // would.
      InstanceLock::acquire(program, &r, nullptr);
      answer[1] = r == InstanceLockResult::Acquired ? 'A' : r == InstanceLockResult::AlreadyRunning ? 'R' : 'F';
    }
    (void)!::write(pipe_fds[1], answer, 2);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  char answer[2] = {0, 0};
  // read blocks until the child has written its two bytes.
  ASSERT_EQ(::read(pipe_fds[0], answer, 2), 2);
  ::close(pipe_fds[0]);
  ASSERT_EQ(::waitpid(other, nullptr, 0), other);
  EXPECT_EQ(answer[0], 'A') << "the second user is locked out by the first";
  EXPECT_EQ(answer[1], 'R') << "the second user's own second start";
  // The first user's lock is unaffected by the second user's starts.
  InstanceLock::acquire(program, &result, nullptr);
  EXPECT_EQ(result, InstanceLockResult::AlreadyRunning);
  // The second user's locks are kept in its own folder, durori-4242, in the shared temporary
  // folder.
  EXPECT_TRUE(durori::testing::file_exists(shared_tmp_.file("durori-4242")));
}

#endif  // _WIN32

TEST_F(InstanceLockTest, SecondAcquireOfTheSameFileFindsItRunning) {
  const std::string program = programs_.file("durori");
  InstanceLockResult result = InstanceLockResult::Failed;
  int error = -1;
  // error is filled in as 0 when the lock is acquired.
  InstanceLock first = InstanceLock::acquire(program, &result, &error);
  ASSERT_EQ(result, InstanceLockResult::Acquired);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(first.held());
#ifndef _WIN32
  EXPECT_EQ(first.lock_file(), lock_file_of(program));
#endif

  InstanceLock second = InstanceLock::acquire(program, &result, &error);
  EXPECT_EQ(result, InstanceLockResult::AlreadyRunning);
  // AlreadyRunning is not an error, so error stays 0.
  EXPECT_EQ(error, 0);
  EXPECT_FALSE(second.held());

  // A copy of the program in another folder has a lock of its own.
  TempDir elsewhere;
  InstanceLock copy = InstanceLock::acquire(elsewhere.file("durori"), &result, &error);
  EXPECT_EQ(result, InstanceLockResult::Acquired);
}

TEST_F(InstanceLockTest, LockGoesWithItsLastOwner) {
  const std::string program = programs_.file("durori");
  InstanceLockResult result = InstanceLockResult::Failed;
  {
    InstanceLock lock = InstanceLock::acquire(program, &result, nullptr);
    ASSERT_EQ(result, InstanceLockResult::Acquired);
    // The move passes the held lock to moved; lock holds nothing afterwards.
    InstanceLock moved = std::move(lock);
    EXPECT_FALSE(lock.held());
    lock = InstanceLock();  // the moved-from object gives nothing up
    // moved still holds the lock, so a new acquire finds the program running.
    InstanceLock::acquire(program, &result, nullptr);
    EXPECT_EQ(result, InstanceLockResult::AlreadyRunning);
  }
  // Leaving the block dropped moved, and that freed the lock.
  InstanceLock again = InstanceLock::acquire(program, &result, nullptr);
  EXPECT_EQ(result, InstanceLockResult::Acquired);
  again.release();
  EXPECT_FALSE(again.held());
  // release frees the lock just as dropping it does.
  InstanceLock::acquire(program, &result, nullptr);
  EXPECT_EQ(result, InstanceLockResult::Acquired);
}

#ifndef _WIN32  // lock files: POSIX only
TEST_F(InstanceLockTest, PlantedSymlinkIsNotFollowed) {
  const std::string program = programs_.file("durori");
  const std::string target = runtime_.file("victim");
  // A link to a file that does not yet exist, planted at the exact lock file name.
  std::filesystem::create_symlink(target, lock_file_of(program));
  InstanceLockResult result = InstanceLockResult::Acquired;
  int error = 0;
  InstanceLock lock = InstanceLock::acquire(program, &result, &error);
  EXPECT_EQ(result, InstanceLockResult::Failed);
  // The acquire fails with ELOOP, and the link's target is never created.
  EXPECT_EQ(error, ELOOP);
  EXPECT_FALSE(durori::testing::file_exists(target));
}

TEST_F(InstanceLockTest, OtherProcessesSeeTheLockUntilTheHolderIsKilled) {
  const std::string program = programs_.file("durori");
  const std::string lock_file = lock_file_of(program);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::alarm(120);  // never outlive a parent that stopped early
    InstanceLockResult result = InstanceLockResult::Failed;
    // The child keeps the lock until it is killed or its alarm fires.
    InstanceLock lock = InstanceLock::acquire(program, &result, nullptr);
    char byte = result == InstanceLockResult::Acquired ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    // pause returns after any caught signal, so the loop keeps the child waiting.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  // The parent waits until the child reports whether it took the lock.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(byte, 'y');

  InstanceLockResult result = InstanceLockResult::Failed;
  InstanceLock::acquire(program, &result, nullptr);
  EXPECT_EQ(result, InstanceLockResult::AlreadyRunning);
  // flock -n gives up at once with exit 1 when another process holds the file locked, so the
  // child's lock is visible from outside.
  EXPECT_EQ(run({"flock", "-n", lock_file, "true"}), 1);
  // A start inside another network namespace sees the same lock.
  std::vector<std::string> in_netns = {"unshare", ::geteuid() == 0 ? "-n" : "-rn"};
  // This run only checks whether this machine can make a network namespace at all.
  if (run({in_netns[0], in_netns[1], "true"}) == 0) {
    EXPECT_EQ(run({in_netns[0], in_netns[1], "flock", "-n", lock_file, "true"}), 1);
  } else {
    std::printf("note: no network namespace here; the cross-namespace check is left out\n");
  }

  ::kill(holder, SIGKILL);
  // Waiting for the killed child makes sure it has ended, so its lock is gone, before the checks
  // below.
  ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
  // With the holder gone, the lock file can be locked again, and a new acquire succeeds.
  EXPECT_EQ(run({"flock", "-n", lock_file, "true"}), 0);
  InstanceLock lock = InstanceLock::acquire(program, &result, nullptr);
  EXPECT_EQ(result, InstanceLockResult::Acquired);
}
#endif

}  // namespace
}  // namespace durori

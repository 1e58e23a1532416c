/*
 * Starts a program with fork and execv, with its standard output on a pipe and its standard error
 * on a pipe or pseudo-terminal. It then polls both streams until each reaches end of file or the
 * time limit passes, and kills the program if the limit is reached. The four public functions all
 * call one helper and differ only in terminal rows, watch callback and typed answer. An exit code
 * of 127 comes from a child whose execv failed.
 */
#include "program_run.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace durori::testing {
namespace {

// `answer` (with a terminal): standard input is the terminal too, and
// `answer` is typed once the program asks ("[y/N]").
ProgramRun run(const std::vector<std::string>& args, std::chrono::milliseconds limit, int terminal_rows,
               const ProgramWatch& watch = {}, const std::string& answer = {}) {
  ProgramRun result;
  int out_pipe[2], err_pipe[2];
  // A failed pipe returns with exit_code still -1 and starts nothing.
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return result;
  int terminal = -1, terminal_side = -1;
  if (terminal_rows > 0) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(terminal_rows);
    size.ws_col = 100;
    if (::openpty(&terminal, &terminal_side, nullptr, nullptr, &size) != 0) return result;
  }
  const pid_t pid = ::fork();
  // In the child, standard error goes to the terminal's slave side when there is one, and standard
  // input does too, but only when an answer is to be typed.
  if (pid == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(terminal_side >= 0 ? terminal_side : err_pipe[1], STDERR_FILENO);
    if (terminal_side >= 0) ::setenv("TERM", "xterm", 1);
    if (terminal_side >= 0 && !answer.empty()) ::dup2(terminal_side, STDIN_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The parent closes its copies of the child-side ends; otherwise reads would never see end of
  // file once the child exits.
  if (terminal_side >= 0) ::close(terminal_side);
  // With a terminal, standard error is read from the master side, and err_pipe's read end goes
  // unused until it is closed.
  const int err_source = terminal >= 0 ? terminal : err_pipe[0];
  const auto end = std::chrono::steady_clock::now() + limit;
  bool out_open = true, err_open = true;
  bool answered = false;
  while ((out_open || err_open) && std::chrono::steady_clock::now() < end) {
    // A closed stream gets descriptor -1, which poll ignores.
    pollfd fds[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0}, {err_open ? err_source : -1, POLLIN, 0}};
    if (watch) watch(static_cast<int>(pid), result.err);
    // The answer is written only after "[y/N]" appears on standard error. A short write leaves
    // answered false, so the whole answer is written again on the next pass.
    if (!answer.empty() && !answered && terminal >= 0 && result.err.find("[y/N]") != std::string::npos) {
      answered = ::write(terminal, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    }
    // poll waits at most 100 ms, so the watch callback and the deadline are checked at least that
    // often.
    if (::poll(fds, 2, 100) <= 0) continue;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      // A read of zero or an error closes that stream; on a pty master, read fails once the slave
      // side is closed, which ends it too.
      if (n <= 0) {
        (i == 0 ? out_open : err_open) = false;
      } else {
        // err_at_first_out is taken just before standard output's first bytes are appended.
        if (i == 0 && result.out.empty()) result.err_at_first_out = result.err;
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      }
    }
  }
  // A stream still open at the deadline means a timeout; the kill lets waitpid return.
  if (out_open || err_open) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A killed child reports 128 plus the signal number: SIGKILL (9) gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  if (terminal >= 0) ::close(terminal);
  return result;
}

}  // namespace

ProgramRun run_program(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  return run(args, limit, 0);
}

ProgramRun run_program_watched(const std::vector<std::string>& args, const ProgramWatch& watch,
                               std::chrono::milliseconds limit) {
  return run(args, limit, 0, watch);
}

ProgramRun run_program_on_terminal(const std::vector<std::string>& args, int rows, std::chrono::milliseconds limit) {
  return run(args, limit, rows);
}

ProgramRun run_program_answering(const std::vector<std::string>& args, const std::string& answer,
                                 std::chrono::milliseconds limit) {
  // Answering runs on a 24-row terminal with no watch callback.
  return run(args, limit, 24, {}, answer);
}

}  // namespace durori::testing

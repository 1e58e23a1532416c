// The real program `durori` as a child process for end-to-end tests: a copy
// of the program file in a folder of the test's own (so its INI file, logs
// and firmware folder are the test's), started offscreen and steered through
// its test hook (DURORI_TEST_HOOK_DIR: a state file written after every
// tick, a command file read after every tick). Use only inside a private
// network namespace.
#pragma once

#include <QProcess>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace durori::testing {

// What the program's state file says.
struct ProgramState {
  long tick = -1;
  bool started = false;
  bool modal = false;  // a modal dialog is open
  std::map<int, std::string> status;
  int rows = -1;
  struct Row {
    std::string mac;
    bool checked = false;
    std::string version;
    std::string notify;  // as drawn: "42 %" or the cell's text
    std::string mark;    // "ok", "failed" or empty
  };
  std::vector<Row> row_list;
  int firmware_rows = -1;
  struct Card {
    std::string name;
    bool used = false;
    bool enabled = true;
    std::string data;
  };
  std::vector<Card> cards;  // the Setting list's rows

  int rows_showing(const std::string& notify) const;
  std::string status_text(int part) const;
  int checked_rows() const;
  // Rows that show "updated to <their version now>" with the tick mark.
  int rows_updated() const;
  const Card* card(const std::string& name) const;
};

ProgramState parse_state(const std::string& text);

class ProgramCopy {
 public:
  explicit ProgramCopy(const std::string& folder);
  ~ProgramCopy();

  std::string program() const { return folder_ + "durori"; }
  std::string ini_path() const { return folder_ + "durori.ini"; }
  std::string firmware_dir() const { return folder_ + "gzf/"; }
  std::string hook_dir() const { return folder_ + "hook"; }
  std::string folder() const { return folder_; }
  QProcess& process() { return process_; }

  void start(QProcess& process, const std::string& hook_dir);
  void start() { start(process_, hook_dir()); }

  ProgramState state() const;
  // Waits until the state satisfies pred, collecting every state seen.
  bool wait_for(const std::function<bool(const ProgramState&)>& pred, std::chrono::milliseconds limit,
                const std::function<void(const ProgramState&)>& seen = {});
  // Hands the hook one command line.
  void command(const std::string& line);
  // Closes the program through its window; its exit code, or -1 when it did not end.
  int close();
  // Sends the running program a signal and waits for its end: its exit
  // code, or -1 when it did not end normally within the bounded shutdown.
  int end_with(int signal_number);
  int wait_for_end();
  // The folder's files whose names start with prefix.
  std::vector<std::string> files_starting(const std::string& prefix) const;

 private:
  std::string folder_;
  QProcess process_;
};

}  // namespace durori::testing

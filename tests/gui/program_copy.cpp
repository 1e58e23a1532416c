/*
 * Runs the program under test as a child process and reads its test-hook output. parse_state turns
 * the hook's state text (one keyword per line, rows and cards as tab-separated fields) into a
 * ProgramState, whose query methods count rows and look up status parts and cards. ProgramCopy
 * copies the program file into its own folder, starts it offscreen with the hook directory in its
 * environment, polls the state file in wait_for, and hands over commands by renaming a finished
 * file. close and end_with both finish through wait_for_end, and the destructor kills a process
 * still running.
 */
#include "program_copy.h"

#include "gui_test_support.h"

#include <csignal>
#include <filesystem>
#include <sstream>

namespace durori::testing {
namespace {

std::vector<std::string> tab_fields(const std::string& text, size_t count) {
  std::vector<std::string> fields;
  std::istringstream cells(text);
  std::string cell;
  while (std::getline(cells, cell, '\t')) fields.push_back(cell);
  // Pads short lines with empty fields, so indexing up to count - 1 stays in range; fields past
  // count are dropped.
  fields.resize(count);
  return fields;
}

}  // namespace

int ProgramState::rows_showing(const std::string& notify) const {
  int n = 0;
  for (const Row& r : row_list) n += r.notify == notify ? 1 : 0;
  return n;
}

std::string ProgramState::status_text(int part) const {
  auto it = status.find(part);
  return it != status.end() ? it->second : std::string();
}

int ProgramState::checked_rows() const {
  int n = 0;
  for (const Row& r : row_list) n += r.checked ? 1 : 0;
  return n;
}

int ProgramState::rows_updated() const {
  int n = 0;
  // A row counts only when notify equals "updated to " plus its current version and the mark is
  // "ok", e.g. version "2.1.0" with notify "updated to 2.1.0".
  for (const Row& r : row_list) n += r.notify == "updated to " + r.version && r.mark == "ok" ? 1 : 0;
  return n;
}

const ProgramState::Card* ProgramState::card(const std::string& name) const {
  for (const Card& c : cards) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

ProgramState parse_state(const std::string& text) {
  ProgramState state;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "tick") {
      words >> state.tick;
    } else if (word == "started") {
      int v = 0;
      words >> v;
      state.started = v == 1;
    } else if (word == "status") {
      int part = -1;
      words >> part;
      std::string rest;
      std::getline(words, rest);
      // getline keeps the space after the part number, so "status 2 Total:12" leaves " Total:12"
      // and substr(1) drops that space; a missing number stores under part -1.
      state.status[part] = rest.empty() ? rest : rest.substr(1);
    } else if (word == "modal") {
      int v = 0;
      words >> v;
      state.modal = v == 1;
    } else if (word == "rows") {
      words >> state.rows;
    } else if (word == "firmware_rows") {
      words >> state.firmware_rows;
    } else if (word == "row") {
      // substr(4) skips "row" and its one separator; the fields are mac, checked, version, notify,
      // mark.
      std::vector<std::string> f = tab_fields(line.substr(4), 5);
      state.row_list.push_back({f[0], f[1] == "1", f[2], f[3], f[4]});
    } else if (word == "card") {
      // Skips "card" and its separator; the fields are name, used, enabled, data.
      std::vector<std::string> f = tab_fields(line.substr(5), 4);
      state.cards.push_back({f[0], f[1] == "1", f[2] == "1", f[3]});
    }
  }
  return state;
}

ProgramCopy::ProgramCopy(const std::string& folder) : folder_(folder) {
  std::filesystem::create_directories(folder_ + "gzf");
  std::filesystem::copy_file(durori_program(), program(), std::filesystem::copy_options::overwrite_existing);
}

ProgramCopy::~ProgramCopy() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(3000);
  }
}

void ProgramCopy::start(QProcess& process, const std::string& hook_dir) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("DURORI_TEST_HOOK_DIR", QString::fromStdString(hook_dir));
  process.setProcessEnvironment(env);
  process.setProgram(QString::fromStdString(program()));
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start();
}

ProgramState ProgramCopy::state() const {
  const std::string path = hook_dir() + "/state";
  // Before the first state file exists this gives tick -1 and started false, so predicates keep
  // waiting.
  return file_exists(path) ? parse_state(read_file(path)) : ProgramState{};
}

bool ProgramCopy::wait_for(const std::function<bool(const ProgramState&)>& pred, std::chrono::milliseconds limit,
                           const std::function<void(const ProgramState&)>& seen) {
  return run_events_until(
      [&] {
        const ProgramState s = state();
        if (seen) seen(s);
        return pred(s);
      },
      limit);
}

void ProgramCopy::command(const std::string& line) {
  const std::string path = hook_dir() + "/commands";
  // The program only ever sees a whole line; a second command sent before the first is read
  // replaces it.
  write_file(path + ".part", line + "\n");
  std::filesystem::rename(path + ".part", path);
}

int ProgramCopy::close() {
  command("close");
  return wait_for_end();
}

int ProgramCopy::end_with(int signal_number) {
  ::kill(static_cast<pid_t>(process_.processId()), signal_number);
  return wait_for_end();
}

int ProgramCopy::wait_for_end() {
  if (!process_.waitForFinished(15000)) return -1;
  // A crash or death by signal gives -1 just as a timeout does.
  return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

std::vector<std::string> ProgramCopy::files_starting(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    // rfind at position 0 is a starts-with test on the file name.
    if (name.rfind(prefix, 0) == 0) out.push_back(entry.path().string());
  }
  return out;
}

}  // namespace durori::testing

// Live progress of an update on standard error. On a terminal: one line per
// active phone (name, state, a bar with its percentage, the outcome once
// known), as many as the terminal has rows for, and a total line, redrawn
// in place with cursor-up and clear-line sequences. Elsewhere (a file, a
// pipe): plain lines, one whenever a phone's state changes, no control
// characters. Log lines written through print_line() appear above the
// drawing. Every text that comes from a phone (name, MAC, outcome, log
// line) passes the terminal escaper; the only control sequences written
// are the view's own. Thread-safe (log lines come from the workers' threads).
#pragma once

#include "engine/update_outcomes.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace durori::cli {

struct PhoneProgress {
  std::string mac;
  std::string name;     // host, or IP when the host is empty
  std::string state;    // "ordered", "acknowledged", "downloading", "downloaded", "updated", "failed"
  int percent = 0;
  std::string outcome;  // "updated to X" or the failure reason; empty until final
};

// "ordered", "acknowledged", "downloading", "downloaded", "updated", "failed".
const char* update_stage_name(UpdateStage stage);

// "[#########-----------]  45 %" (20 cells).
std::string progress_bar(int percent);

class ProgressView {
 public:
  // `terminal`: redraw in place on `out`, which has `rows` rows.
  ProgressView(std::FILE* out, bool terminal, int rows);

  void show(const std::vector<PhoneProgress>& phones);
  // One log line, above the drawing on a terminal: its text made safe
  // (base/terminal_text.h) and ended with exactly one '\n'.
  void print_line(const std::string& text);
  // Leaves the last drawing on screen and moves below it.
  void finish();

 private:
  std::string line_of(const PhoneProgress& phone) const;
  void draw_locked();

  std::FILE* out_;
  bool terminal_;
  int rows_;
  int drawn_lines_ = 0;
  std::map<std::string, std::string> last_state_;  // plain mode: MAC -> state and outcome shown
  std::vector<PhoneProgress> phones_;                // terminal mode: the last drawing's phones
  std::mutex mutex_;
};

}  // namespace durori::cli

// Live progress of an update on standard error. On a terminal: one line per
// active phone (name, state, a bar with its percentage, the outcome once
// known), as many as the terminal has rows for, and a total line, redrawn
// in place with cursor-up and clear-line sequences. Elsewhere (a file, a
// pipe): plain lines, one whenever a phone's state changes, no control
// characters. Used from the thread that drives the update.
#pragma once

#include "engine/update_outcomes.h"

#include <cstdio>
#include <map>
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
  // Leaves the last drawing on screen and moves below it.
  void finish();

 private:
  std::string line_of(const PhoneProgress& phone) const;

  std::FILE* out_;
  bool terminal_;
  int rows_;
  int drawn_lines_ = 0;
  std::map<std::string, std::string> last_state_;  // plain mode: MAC -> state and outcome shown
};

}  // namespace durori::cli

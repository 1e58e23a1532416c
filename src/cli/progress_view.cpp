/*
 * Writes update progress to a stream, either as a drawing redrawn in place or as plain lines when
 * a MAC's state changes. show() stores the phones and redraws, or prints the changes. print_line()
 * puts a log line above the drawing and redraws from the stored phones. finish() forgets the
 * drawing's height, so later output starts below it. One mutex guards the stream and all view
 * state.
 */
#include "cli/progress_view.h"

#include "base/terminal_text.h"

#include <algorithm>

namespace durori::cli {
namespace {

constexpr int kBarCells = 20;

}  // namespace

const char* update_stage_name(UpdateStage stage) {
  switch (stage) {
    case UpdateStage::Ordered: return "ordered";
    case UpdateStage::Acknowledged: return "acknowledged";
    case UpdateStage::Downloading: return "downloading";
    case UpdateStage::Downloaded: return "downloaded";
    case UpdateStage::Updated: return "updated";
    case UpdateStage::Failed: return "failed";
  }
  // Reached only for a value outside the enum's cases.
  return "";
}

// The value is clamped, then truncated to cells. For 45, filled = 45 * 20 / 100 = 9, which gives
// nine '#', eleven '-' and " 45 %".
std::string progress_bar(int percent) {
  percent = std::clamp(percent, 0, 100);
  const int filled = percent * kBarCells / 100;
  char number[8];
  std::snprintf(number, sizeof number, "%3d %%", percent);
  return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kBarCells - filled), '-') +
         "] " + number;
}

ProgressView::ProgressView(std::FILE* out, bool terminal, int rows) : out_(out), terminal_(terminal), rows_(rows) {}

std::string ProgressView::line_of(const PhoneProgress& phone) const {
  std::string line = terminal_safe(phone.mac) + "  " + terminal_safe(phone.name);
  // A final phone shows its state and outcome but no bar.
  if (!phone.outcome.empty()) return line + "  " + phone.state + ": " + terminal_safe(phone.outcome);
  line += "  " + phone.state;
  if (phone.state == "downloading" || phone.state == "downloaded") line += "  " + progress_bar(phone.percent);
  return line;
}

void ProgressView::print_line(const std::string& text) {
  const std::string line = terminal_safe_line(text);
  std::lock_guard<std::mutex> lock(mutex_);
  // With no drawing on screen, or when not on a terminal, the line is written as it is.
  if (!terminal_ || drawn_lines_ == 0) {
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
    return;
  }
  // Up to the drawing's first line, clear to the end of the screen, the log
  // line, then the drawing again below it.
  std::string frame = "\r\x1b[" + std::to_string(drawn_lines_) + "A\x1b[J" + line;
  std::fputs(frame.c_str(), out_);
  // Set to 0 so that draw_locked() starts where the log line ended and does not move up a second
  // time.
  drawn_lines_ = 0;
  draw_locked();
}

void ProgressView::show(const std::vector<PhoneProgress>& phones) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (terminal_) {
    phones_ = phones;
    draw_locked();
    return;
  }
  for (const PhoneProgress& p : phones) {
    const std::string shown = p.state + "|" + p.outcome;
    // A new MAC starts at "", and shown always contains '|', so each phone's first state is always
    // printed.
    auto& last = last_state_[p.mac];
    if (last == shown) continue;
    last = shown;
    std::fprintf(out_, "%s\n", line_of(p).c_str());
  }
  std::fflush(out_);
}

void ProgressView::draw_locked() {
  const std::vector<PhoneProgress>& phones = phones_;
  int updated = 0, failed = 0;
  for (const PhoneProgress& p : phones) {
    updated += p.state == "updated" ? 1 : 0;
    failed += p.state == "failed" ? 1 : 0;
  }
  const int under_way = static_cast<int>(phones.size()) - updated - failed;
  char total[160];
  std::snprintf(total, sizeof total, "total: %d updated, %d failed, %d under way, of %zu", updated, failed,
                under_way, phones.size());

  // Active phones first (those still under way), as many as fit above the total.
  std::vector<const PhoneProgress*> order;
  for (const PhoneProgress& p : phones) if (p.outcome.empty()) order.push_back(&p);
  for (const PhoneProgress& p : phones) if (!p.outcome.empty()) order.push_back(&p);
  // One row is kept for the total line and one more is left free; 24 rows give 22 phone lines. A
  // view with fewer rows still shows one phone.
  const size_t room = static_cast<size_t>(std::max(1, rows_ - 2));
  if (order.size() > room) order.resize(room);

  std::string frame;
  // Moves back up to the first line of the previous drawing, so the new one overwrites it.
  if (drawn_lines_ > 0) frame += "\r\x1b[" + std::to_string(drawn_lines_) + "A";
  for (const PhoneProgress* p : order) frame += "\x1b[2K" + line_of(*p) + "\n";
  frame += "\x1b[2K" + std::string(total) + "\n";
  // Lines left over from a taller drawing are cleared.
  const int lines = static_cast<int>(order.size()) + 1;
  for (int i = lines; i < drawn_lines_; ++i) frame += "\x1b[2K\n";
  // After clearing, for example, 2 leftover lines of a 5-line drawing that is now 3, the cursor
  // moves up 2 to sit right below the new drawing.
  if (drawn_lines_ > lines) frame += "\x1b[" + std::to_string(drawn_lines_ - lines) + "A";
  drawn_lines_ = lines;
  std::fputs(frame.c_str(), out_);
  std::fflush(out_);
}

void ProgressView::finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Forgetting the height keeps the last drawing on screen. A later show() or print_line() writes
  // below it instead of over it.
  drawn_lines_ = 0;
  std::fflush(out_);
}

}  // namespace durori::cli

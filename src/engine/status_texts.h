// The four texts of the status bar, set by the schedule on the GUI thread:
// 0 the clock, 1 the local address, 2 "Total:%d", 3 the model tally. The GUI
// shows them; headless runs and tests read them. Thread-safe.
#pragma once

#include <array>
#include <mutex>
#include <string>

namespace durori {

enum StatusPart : int { kStatusClock = 0, kStatusLocalAddress = 1, kStatusTotal = 2, kStatusTally = 3 };

class StatusTexts {
 public:
  void set(int part, std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (part < 0 || part >= 4 || texts_[static_cast<size_t>(part)] == text) return;
    texts_[static_cast<size_t>(part)] = std::move(text);
    ++version_;
  }
  std::string get(int part) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return part >= 0 && part < 4 ? texts_[static_cast<size_t>(part)] : std::string();
  }
  // Grows with every change, so a view can tell whether to refresh.
  unsigned long version() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return version_;
  }

 private:
  mutable std::mutex mutex_;
  std::array<std::string, 4> texts_;
  unsigned long version_ = 0;
};

}  // namespace durori

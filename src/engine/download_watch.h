// The phones downloading firmware now, whoever ordered them (this program,
// the window, or nobody: `durori-cli serve` answers any phone): a phone is
// downloading while it has asked for a block within the stall time and has
// not yet been served the last byte of its file. This is what the program
// waits for, or asks about, before it stops the chunk service.
//
// The phones are followed by MAC in a fixed table of kCapacity entries
// that never grows: a flood of new MACs replaces expired entries first and
// then the one that asked longest ago. Requests answered without data (a
// file the folder lacks, an offset past the end) do not count.
//
// Clock-free: every call takes the time it happens at. chunk_served() runs
// on the receive thread and allocates nothing; every member is thread-safe
// under one internal lock.
#pragma once

#include "engine/update_outcomes.h"
#include "firmware/chunk_service.h"
#include "protocol/message.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string_view>

namespace durori {

class DownloadWatch {
 public:
  static constexpr size_t kCapacity = 1024;

  explicit DownloadWatch(std::chrono::milliseconds stall) : stall_(stall) {}
  DownloadWatch(const DownloadWatch&) = delete;
  DownloadWatch& operator=(const DownloadWatch&) = delete;

  std::chrono::milliseconds stall() const { return stall_; }

  // A chunk request was answered (the chunk service's hook).
  void chunk_served(const ChunkServed& chunk, UpdateTime now);
  // The phones downloading at `now`.
  int downloading(UpdateTime now) const;
  // Phones followed (downloading or expired, not yet replaced); at most kCapacity.
  size_t followed() const;

 private:
  struct Entry {
    char mac[kMacKept + 1];
    size_t length = 0;
    UpdateTime last_request{};
    std::string_view key() const { return {mac, length}; }
  };

  void remove_locked(size_t index);

  const std::chrono::milliseconds stall_;
  mutable std::mutex mutex_;
  std::array<Entry, kCapacity> entries_{};
  size_t count_ = 0;  // entries_[0 .. count_) are in use
};

}  // namespace durori

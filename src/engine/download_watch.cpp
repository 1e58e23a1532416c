/*
 * Follows downloading phones in a fixed array: entries_[0 .. count_) are in use and kept packed by
 * removal. chunk_served() adds or refreshes a phone's entry, or drops it once its last byte is
 * served, and downloading() counts entries younger than stall_. Every public member takes mutex_.
 */
#include "engine/download_watch.h"

#include <algorithm>
#include <cstring>

namespace durori {

void DownloadWatch::remove_locked(size_t index) {
  // The last entry moves into the gap, so order is not kept and removal costs O(1).
  entries_[index] = entries_[count_ - 1];
  --count_;
}

void DownloadWatch::chunk_served(const ChunkServed& chunk, UpdateTime now) {
  // Answers that served no data, or carry no MAC, are not counted.
  if (chunk.served_end <= 0 || chunk.mac.empty()) return;
  // The MAC is cut to kMacKept bytes so it fits Entry::mac with its terminator.
  const std::string_view mac = chunk.mac.substr(0, kMacKept);
  // A file_size of 0 never counts as the last byte served.
  const bool last_byte_served = chunk.file_size > 0 && chunk.served_end >= chunk.file_size;
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < count_; ++i) {
    if (entries_[i].key() != mac) continue;
    if (last_byte_served) {
      remove_locked(i);
    } else {
      entries_[i].last_request = now;
    }
    return;
  }
  if (last_byte_served) return;  // a one-block file: done at once
  if (count_ == kCapacity) {
    // Expired entries go first; when none has, the one that asked longest ago.
    for (size_t i = count_; i-- > 0;) {
      if (now - entries_[i].last_request >= stall_) remove_locked(i);
    }
    if (count_ == kCapacity) {
      size_t oldest = 0;
      for (size_t i = 1; i < count_; ++i) {
        if (entries_[i].last_request < entries_[oldest].last_request) oldest = i;
      }
      remove_locked(oldest);
    }
  }
  Entry& entry = entries_[count_++];
  std::memcpy(entry.mac, mac.data(), mac.size());
  entry.mac[mac.size()] = '\0';
  entry.length = mac.size();
  entry.last_request = now;
}

int DownloadWatch::downloading(UpdateTime now) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (size_t i = 0; i < count_; ++i) {
    // An entry exactly stall_ old counts as stalled, matching the >= used for eviction.
    if (now - entries_[i].last_request < stall_) ++count;
  }
  return count;
}

size_t DownloadWatch::followed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

}  // namespace durori

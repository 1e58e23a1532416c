// The device table: one row per phone that has announced itself, keyed by the
// text of its "mac" cell (byte for byte, case matters), in display order, at
// most 1024 rows (a new phone at the cap pushes out row 0). Announcements and
// acknowledgements from the receive thread, download progress from the chunk
// service, the batch jobs, Clear and sorting from the GUI thread all meet
// here; each handler's find-or-append and its cell updates happen under the
// table's lock as a whole, so a Clear or a sort never lands between them.
//
// After every announcement the row is handed to the firmware match hook
// (under the same lock), and the statistics countdown is set to 5; the
// schedule counts it down and recomputes the totals when it steps to 1.
// The reply hooks let the layer above follow the phones' announcements and
// acknowledgements, and keep a "notify" cell that holds a final outcome.
#pragma once

#include "base/list_table.h"
#include "protocol/device_columns.h"

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace durori {

constexpr int kStatisticsCountdownStart = 5;

// The first row whose "mac" cell equals mac exactly, or -1.
int find_device_row(const ListRows& rows, std::string_view mac);

struct DeviceTotals {
  std::string total_text;  // "Total:%d"
  std::string tally_text;  // "%s:%d " per model, first met first; at most 31 models
};

// The device list's sort record: the column of the last title click and the
// sort state 0..3 (bit 0: descending, bit 1: number columns compared as text).
struct SortState {
  int column = 0;
  int state = 0;
};

class DeviceTable {
 public:
  // The firmware match for one row, run under the table's lock.
  using MatchHook = std::function<void(ListRows& devices, int row)>;

  DeviceTable();

  ListTable& list() { return list_; }
  const ListTable& list() const { return list_; }

  // What the layer above hears of the replies; each may be empty.
  struct ReplyHooks {
    // After an announcement is filed, outside the lock: its MAC (empty when
    // absent), its version (nullptr when absent), whether its row is new.
    std::function<void(std::string_view mac, const char* version, bool new_row)> announced;
    // After a valid acknowledgement, outside the lock, with or without a row.
    std::function<void(std::string_view mac, int seq)> acknowledged;
    // Asked under the lock before an acknowledgement or download progress
    // writes "notify": true leaves the cell as it is. Must not allocate.
    std::function<bool(std::string_view mac)> keeps_notify;
  };

  // Set while no other thread uses the table.
  void set_match_hook(MatchHook hook) { match_hook_ = std::move(hook); }
  void set_reply_hooks(ReplyHooks hooks) { reply_hooks_ = std::move(hooks); }

  // The text after the "[broadcast]" tag: parse, find or append the row,
  // set the cells of the fields present, run the match, set the countdown.
  void handle_announcement(const char* body);
  // A whole "[LDX-PT]" datagram: with a valid MAC and seq and a row for the
  // MAC, sets "notify" to the message text and "rseq" to the seq.
  void handle_acknowledgement(const char* datagram);

  int find_row(std::string_view mac) const;
  // Writes addr + size (as requested, 32-bit) into the row's "notify" cell;
  // nothing when no row has the MAC.
  void set_download_progress(std::string_view mac, int addr, int size);

  // Deletes every row and sets the statistics countdown to 5.
  void clear();

  DeviceTotals compute_totals() const;

  std::atomic<int>& statistics_countdown() { return statistics_countdown_; }
  // The sort record; read and written under the table's lock (see sort_devices_by_column).
  SortState& sort_state_locked() { return sort_state_; }

 private:
  ListTable list_;
  MatchHook match_hook_;
  ReplyHooks reply_hooks_;
  std::atomic<int> statistics_countdown_{0};
  SortState sort_state_;  // guarded by list_'s lock
};

}  // namespace durori

// The device table: one row per phone that has announced itself, keyed by the
// text of its "mac" cell (byte for byte, case matters), in display order, at
// most 1024 rows (a new phone at the cap pushes out row 0). Announcements and
// acknowledgements from the receive thread, download progress from the chunk
// service, the batch jobs, Clear and sorting from the GUI thread all meet
// here; each handler's find-or-append and its cell updates happen under the
// table's lock as a whole, so a Clear or a sort never lands between them.
//
// Rows are found through the table's MAC index (see base/list_table.h), so
// an announcement, an acknowledgement or a chunk request costs the same with
// 1024 phones as with one.
//
// After every announcement the firmware match fills the row's "gzfver",
// "gzfile" and "gzflen" cells and its check box, in the same step as the
// announcement's own cells. The match comes in two halves so that no file is
// read while the table's lock is held: prepare (outside the lock, from the
// announcement's values; it may read the matched file's size) and settle
// (under the lock, memory only, for the row's values as they then are; it
// takes the prepared size when the match names the same file). When the row
// holds values the announcement did not carry and the match for them names
// another file, the step is given up before it changes anything, prepared
// again for those values and retried, so it still happens as a whole. The
// statistics countdown is set to 5 after every announcement; the schedule
// counts it down and recomputes the totals when it steps to 1. The reply
// hooks let the layer above follow the phones' announcements and
// acknowledgements, keep a "notify" cell that holds a final outcome, and
// keep the ticks of rows whose version and matched file stay the same.
#pragma once

#include "base/list_table.h"
#include "protocol/device_columns.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace durori {

constexpr int kStatisticsCountdownStart = 5;

// The first row whose "mac" cell equals mac exactly, or -1.
int find_device_row(const ListRows& rows, std::string_view mac);

// The device cells the firmware match reads: "Ver", "pcb", "rom", "pn" and
// "logo", each as a cell read gives it (at most 63 characters).
struct MatchInputs {
  char version[kCellBufferSize] = "";
  char pcb[kCellBufferSize] = "";
  char rom[kCellBufferSize] = "";
  char pn[kCellBufferSize] = "";
  char logo[kCellBufferSize] = "";
};

// What the firmware match writes into a device row: cells 10 to 12 and the check.
struct MatchCells {
  char version[kCellBufferSize] = "";  // "gzfver"
  char file[kCellBufferSize] = "";     // "gzfile"
  char length[16] = "";                // "gzflen"
  bool checked = false;
};

// The firmware match as the device table runs it (the layer above supplies it).
struct DeviceMatch {
  // Outside the table's lock: the match for a device whose cells read as
  // given, the size of the matched file included.
  std::function<MatchCells(const MatchInputs& inputs)> prepare;
  // Under the table's lock, without touching a file: the match for inputs
  // into *out. Returns true when its size could be taken from prepared
  // (the same file, or no file); otherwise *out carries the size the
  // firmware list noted at its last scan and the caller may prepare again.
  std::function<bool(const MatchInputs& inputs, const MatchCells& prepared, MatchCells* out)> settle;
};

// The match cells of a row as they stand.
MatchInputs match_inputs_of_row(const ListRows& rows, int row);
// Writes the match's cells and check into a row (the check only when
// set_check).
void file_match_cells(ListRows& rows, int row, const MatchCells& cells, bool set_check = true);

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
  DeviceTable();

  ListTable& list() { return list_; }
  const ListTable& list() const { return list_; }

  // Set while no other thread uses the table.
  void set_match(DeviceMatch match) { match_ = std::move(match); }

  // What the layer above hears of the replies; each may be empty.
  struct ReplyHooks {
    // After an announcement is filed, outside the lock: its MAC (empty when
    // absent), its version (nullptr when absent), whether its row is new.
    std::function<void(std::string_view mac, const char* version, bool new_row)> announced;
    // After a valid acknowledgement, outside the lock, with or without a row.
    std::function<void(std::string_view mac, int seq)> acknowledged;
    // Asked under the lock before an acknowledgement (its seq) or download
    // progress (no seq) writes "notify": true leaves the cell as it is.
    // Must not allocate.
    std::function<bool(std::string_view mac, std::optional<int> ack_seq)> keeps_notify;
    // Asked under the lock while an announcement is filed into an existing
    // row: true keeps the row's tick when the announcement changes neither
    // the row's version nor its matched file (the tick is the user's choice
    // while updates are verified). Must not allocate.
    std::function<bool()> keeps_ticks;
  };
  // Set while no other thread uses the table.
  void set_reply_hooks(ReplyHooks hooks) { reply_hooks_ = std::move(hooks); }

  // The text after the "[broadcast]" tag: parse, find or append the row,
  // set the cells of the fields present, run the match, set the countdown.
  // When a new phone at the cap pushes out row 0, that row's MAC is written
  // to `left_mac` (when given; empty otherwise), so that what is kept per
  // phone elsewhere can leave with its row.
  void handle_announcement(const char* body, char (*left_mac)[kCellBufferSize] = nullptr);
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
  // A copy of the sort record, taken under the lock.
  SortState sort_state() const {
    return list_.locked([this](const ListRows&) { return sort_state_; });
  }

 private:
  ListTable list_;
  DeviceMatch match_;
  ReplyHooks reply_hooks_;
  std::atomic<int> statistics_countdown_{0};
  SortState sort_state_;  // guarded by list_'s lock
};

}  // namespace durori

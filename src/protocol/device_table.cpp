/*
 * Files the phones' replies into the device list, under the list's lock. handle_announcement
 * parses the record, finds the row by MAC or appends one, and writes the present cells and the
 * firmware match cells in one locked step. It retries when the match prepared outside the lock
 * names another file. handle_acknowledgement and set_download_progress write the notify and rseq
 * cells after consulting the reply hooks. compute_totals counts the rows and tallies models, and
 * the statistics countdown restarts on each announcement and on clear.
 */
#include "protocol/device_table.h"

#include "protocol/device_record.h"
#include "protocol/message.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace durori {
namespace {

// "%d" of n, without the cost of a formatted print (it runs per chunk).
std::string_view decimal_text(int n, char (&buffer)[16]) {
  // Sixteen bytes hold any 32-bit int in decimal (at most 11 characters), so to_chars has room
  // here.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
  return std::string_view(buffer, static_cast<size_t>(result.ptr - buffer));
}

// Attempts at an announcement's step before the size noted at the last
// scan is taken (only rescans racing with a phone's announcements get there).
constexpr int kMatchAttempts = 3;

// The match cells a row will hold once the announcement is filed: the
// announcement's value where it carries one, the row's otherwise (nothing
// for a new row).
MatchInputs match_inputs_after(const DeviceRecord& record, const ListRows* rows, int row) {
  MatchInputs inputs;
  // Starting from the row's current cells means any field the announcement omits keeps the row's
  // value, just as the row itself will.
  if (rows != nullptr && row >= 0) inputs = match_inputs_of_row(*rows, row);
  auto take = [](char (&cell)[kCellBufferSize], const auto& field) {
    // An absent field leaves the row's value in place, or the empty default for a new row.
    if (!field.present) return;
    size_t n = 0;
    for (; n < kCellReadMax && field.text[n] != '\0'; ++n) cell[n] = field.text[n];
    cell[n] = '\0';
  };
  take(inputs.version, record.version);
  take(inputs.pcb, record.pcb);
  take(inputs.rom, record.rom);
  take(inputs.pn, record.phone);
  take(inputs.logo, record.logo);
  return inputs;
}

}  // namespace

int find_device_row(const ListRows& rows, std::string_view mac) {
  // When the list is keyed on the MAC column, its index answers directly; otherwise each row's mac
  // cell is compared in turn.
  if (rows.key_column() == kColMac) return rows.find_key(mac);
  int n = rows.row_count();
  for (int row = 0; row < n; ++row) {
    if (rows.cell(row, kColMac) == mac) return row;
  }
  return -1;
}

MatchInputs match_inputs_of_row(const ListRows& rows, int row) {
  MatchInputs inputs;
  rows.get_cell(row, kColVer, inputs.version);
  rows.get_cell(row, kColPcb, inputs.pcb);
  rows.get_cell(row, kColRom, inputs.rom);
  rows.get_cell(row, kColPn, inputs.pn);
  rows.get_cell(row, kColLogo, inputs.logo);
  return inputs;
}

void file_match_cells(ListRows& rows, int row, const MatchCells& cells, bool set_check) {
  rows.set_cell(row, kColGzfVer, cells.version);
  rows.set_cell(row, kColGzFile, cells.file);
  rows.set_cell(row, kColGzfLen, cells.length);
  if (set_check) rows.set_check(row, cells.checked);
}

DeviceTable::DeviceTable() : list_(kDeviceColumnCount, kListRowCap, kColMac) {}

void DeviceTable::handle_announcement(const char* body, char (*left_mac)[kCellBufferSize]) {
  // Cleared first, so the caller sees an empty MAC whenever no row is pushed out.
  if (left_mac) (*left_mac)[0] = '\0';
  DeviceRecord record;
  parse_announcement(body, &record);
  // An announcement without mac= looks up the empty text, so it lands in a row whose mac cell is
  // empty, or in a new row.
  std::string_view mac = record.mac.present ? std::string_view(record.mac.text) : std::string_view();
  // Matching runs only when both halves are supplied.
  const bool matching = match_.prepare && match_.settle;

  // Prepared for the announcement's own values: what a new phone's row, or
  // a row the announcement describes in full, will hold.
  MatchInputs prepared_for = match_inputs_after(record, nullptr, -1);
  MatchCells prepared;
  // prepare may read a file, so it runs here, before the lock is taken.
  if (matching) prepared = match_.prepare(prepared_for);

  bool new_row = false;
  // A failed attempt returns before anything is written, so the table stays unchanged. From
  // attempt kMatchAttempts on, settle's result is accepted even when it names another file.
  // Example: attempt 1 prepares for the announcement alone; if the existing row's pcb selects a
  // different file, attempt 2 prepares for the merged inputs.
  for (int attempt = 1;; ++attempt) {
    const bool filed = list_.locked([&](ListRows& rows) {
      int row = find_device_row(rows, mac);
      new_row = row < 0;
      MatchCells cells;
      bool keep_tick = false;
      if (matching) {
        const MatchInputs inputs = match_inputs_after(record, &rows, row);
        if (!match_.settle(inputs, prepared, &cells) && attempt < kMatchAttempts) {
          prepared_for = inputs;  // nothing changed yet: prepare for these and try again
          return false;
        }
        // The tick is kept only for an existing row whose Ver cell already equals the incoming
        // version and whose gzfile equals the match's file, and only while the hook asks for it.
        keep_tick = row >= 0 && reply_hooks_.keeps_ticks && reply_hooks_.keeps_ticks() &&
                    rows.cell(row, kColVer) == inputs.version && rows.cell(row, kColGzFile) == cells.file;
      }
      if (row < 0) {
        // At the cap, a new row pushes out row 0, so row 0's MAC is read before add_row.
        if (left_mac && rows.row_count() >= rows.row_cap()) rows.get_cell(0, kColMac, *left_mac);
        row = rows.add_row();
      }
      for_each_announcement_cell(record, [&](const AnnouncementCell& field) {
        if (field.present) rows.set_cell(row, field.column, field.text);
      });
      if (matching) file_match_cells(rows, row, cells, !keep_tick);
      return true;
    });
    if (filed) break;
    // Prepared again, outside the lock, for the inputs that settle saw.
    prepared = match_.prepare(prepared_for);
  }
  // A steady stream of announcements keeps resetting the countdown, so the totals are recomputed
  // only once the replies pause.
  statistics_countdown_.store(kStatisticsCountdownStart, std::memory_order_relaxed);
  if (reply_hooks_.announced) {
    reply_hooks_.announced(mac, record.version.present ? record.version.text : nullptr, new_row);
  }
}

void DeviceTable::handle_acknowledgement(const char* datagram) {
  Acknowledgement ack;
  if (!parse_acknowledgement(datagram, &ack)) return;
  char buffer[16];
  // The seq text is formatted before the lock is taken.
  std::string_view seq_text = decimal_text(ack.seq, buffer);
  list_.locked([&](ListRows& rows) {
    int row = find_device_row(rows, ack.mac);
    if (row < 0) return;
    // The message replaces notify unless the hook holds that cell; rseq is updated for every found
    // row.
    if (!(reply_hooks_.keeps_notify && reply_hooks_.keeps_notify(ack.mac, ack.seq))) {
      rows.set_cell(row, kColNotify, ack.msg);
    }
    rows.set_cell(row, kColRseq, seq_text);
  });
  // Called even when no row has the MAC.
  if (reply_hooks_.acknowledged) reply_hooks_.acknowledged(ack.mac, ack.seq);
}

int DeviceTable::find_row(std::string_view mac) const {
  return list_.locked([&](const ListRows& rows) { return find_device_row(rows, mac); });
}

void DeviceTable::set_download_progress(std::string_view mac, int addr, int size) {
  // The end of the block as requested, wrapped to 32 bits like the phone's own counters.
  int32_t end = static_cast<int32_t>(static_cast<uint32_t>(addr) + static_cast<uint32_t>(size));
  char text[16];
  std::string_view progress = decimal_text(end, text);
  list_.locked([&](ListRows& rows) {
    int row = find_device_row(rows, mac);
    if (row >= 0 && !(reply_hooks_.keeps_notify && reply_hooks_.keeps_notify(mac, std::nullopt))) {
      rows.set_cell(row, kColNotify, progress);
    }
  });
}

void DeviceTable::clear() {
  list_.clear();
  statistics_countdown_.store(kStatisticsCountdownStart, std::memory_order_relaxed);
}

DeviceTotals DeviceTable::compute_totals() const {
  // At most 31 distinct models are tallied; rows of any further model count only in the total.
  constexpr int kTallySlots = 31;
  constexpr size_t kModelTextMax = 31;
  struct Slot {
    char model[kModelTextMax + 1];
    int count;
  };
  Slot slots[kTallySlots];
  int used = 0;
  int rows_total = 0;

  list_.locked([&](const ListRows& rows) {
    rows_total = rows.row_count();
    char cell[kCellBufferSize];
    for (int row = 0; row < rows_total; ++row) {
      int n = rows.get_cell(row, kColModel, cell);
      // Rows with an empty model cell are left out of the tally but still counted in the total.
      if (n <= 0) continue;
      // Models are cut to 31 characters, so two names that match in their first 31 characters
      // share a slot.
      cell[kModelTextMax < static_cast<size_t>(n) ? kModelTextMax : n] = '\0';
      int slot = 0;
      for (; slot < used; ++slot) {
        if (std::strcmp(slots[slot].model, cell) == 0) break;
      }
      if (slot < used) {
        ++slots[slot].count;
      } else if (used < kTallySlots) {
        std::strcpy(slots[used].model, cell);
        slots[used].count = 1;
        ++used;
      }
    }
  });

  DeviceTotals totals;
  // Example: two rows of model A and one of B give "Total:3" and "A:2 B:1 ", with a trailing
  // space.
  totals.total_text = "Total:" + std::to_string(rows_total);
  for (int i = 0; i < used; ++i) {
    totals.tally_text += slots[i].model;
    totals.tally_text += ':';
    totals.tally_text += std::to_string(slots[i].count);
    totals.tally_text += ' ';
  }
  return totals;
}

}  // namespace durori

// The firmware folder and the firmware list: one list row per valid ".gzf"
// file of the folder, with the fields of its header; the commands that add a
// file to the folder and delete files from it; and the firmware match, which
// pairs each device row with the file it would be updated with and ticks the
// rows whose phones run an older version.
//
// The list is rebuilt only by a rescan (at start-up, after a file is copied
// in and after each delete command); every rescan re-matches all device rows.
// The device table runs the match for a phone's row after each of its
// announcements, through the match that gzf_attach_match installs. No file
// is read while the device table's lock is held: the sizes of matched files
// are read before it is taken.
//
// Thread-safety: the list is a locked table. The commands and the rescan run
// on the GUI thread; the match also runs on the receive thread. Lock order:
// the device table's lock, then the firmware list's; nothing here takes the
// device table's lock while holding the firmware list's.
#pragma once

#include "base/column_table.h"
#include "base/list_table.h"

#include <functional>
#include <string>

namespace durori {

class DeviceTable;

// Firmware-list columns.
enum FirmwareColumn : int {
  kFwColCheck = 0,
  kFwColVersion = 1,
  kFwColFile = 2,
  kFwColLen = 3,
  kFwColCrc32 = 4,
  kFwColSys = 5,
  kFwColLogo = 6,
  kFwColPcb = 7,
  kFwColRom = 8,
  kFwColPn = 9,
  kFirmwareColumnCount = 10,
};

inline constexpr char kFirmwareListSection[] = "FirmwareListView";

// The firmware list's columns (titles and default widths).
ColumnTable firmware_list_columns();

// The firmware list's context menu, in display order.
enum FirmwareCommand : int {
  kCmdDeleteThis = 601,
  kCmdDeleteAll = 602,
  kCmdDeleteSelected = 603,
};
struct FirmwareMenuItem {
  const char* text;
  int command;
};
inline constexpr FirmwareMenuItem kFirmwareMenu[] = {
    {"Delele This", kCmdDeleteThis},
    {"Delele Selected", kCmdDeleteSelected},
    {"Delele All", kCmdDeleteAll},
};

// The firmware list's rows and the position of the last right-click in it.
// The right-click position is kept by the GUI thread alone.
class FirmwareList {
 public:
  FirmwareList() : table_(kFirmwareColumnCount) {}

  ListTable& table() { return table_; }
  const ListTable& table() const { return table_; }

  // Row -1 when the click hit no row.
  void record_right_click(int row, int column) {
    right_click_row_ = row;
    right_click_column_ = column;
  }
  int right_click_row() const { return right_click_row_; }
  int right_click_column() const { return right_click_column_; }

 private:
  ListTable table_;
  int right_click_row_ = -1;
  int right_click_column_ = -1;
};

// Creates the firmware folder and any missing parents; failures are not
// reported (the next scan then finds nothing).
void gzf_make_folder();

// Logs "scan gzf %s\n" with the folder, then appends a row for every valid
// file of the folder whose name ends in ".gzf" (any letter case), in listing
// order, logging "%d: %s\n" (count from 1, name) before each file is
// examined. When nothing matches or the folder cannot be listed it logs
// " '%s' No found in dir." with the search pattern. Returns the number of
// matching names met. folder ends with '/'.
int gzf_scan_folder(FirmwareList& list, const std::string& folder);

// Appends the row of one valid firmware file: its name, its size and the
// fields of its head.
void gzf_add_row(FirmwareList& list, const char* name, const char* head);

// Empties the list, scans the firmware folder, then matches every device row
// (the listed files' sizes are read first, outside the device table's lock).
void gzf_rescan(FirmwareList& list, DeviceTable& devices);

// Copies the file at path into the firmware folder under its own name,
// replacing a file of that name, then rescans. The copy is written to a
// temporary file in the folder and renamed over the target, so a phone never
// reads a half-copied file. A file that already is the target is left as it
// is. Failures are not reported; the rescan shows what the folder holds.
void gzf_copy_in(const char* path, FirmwareList& list, DeviceTable& devices);

// Moves a file somewhere it can be brought back from (the desktop's trash,
// the Recycle Bin), given its full path: true when it did. A window hands
// one to the engine; false (no trash here, or the move failed) lets the
// file be deleted for good.
using MoveToTrash = std::function<bool(const std::string& path)>;

// Deletes the named file of the firmware folder: into the trash when
// move_to_trash takes it, for good otherwise; failures are not reported.
void gzf_delete(const char* name, const MoveToTrash& move_to_trash = {});

// The menu commands. Each takes names from the "gzfile" cells, cut to 63
// characters, and deletes those files (see gzf_delete); the list itself is
// rebuilt by the rescan that the caller runs next.
void gzf_delete_this(const FirmwareList& list, const MoveToTrash& move_to_trash = {});      // the right-clicked row, if any
void gzf_delete_selected(const FirmwareList& list, const MoveToTrash& move_to_trash = {});  // every checked row
void gzf_delete_all(const FirmwareList& list, const MoveToTrash& move_to_trash = {});       // every row

// The firmware match: the first firmware row that agrees with the device on
// pcb, rom, pn and logo wins; failing that, the last one that agrees on pcb,
// rom and pn. Its version, name and size go to the device's cells 10 to 12
// (empty when none agrees), and the row is ticked when the device's version
// is lower than that version, unticked otherwise.
//
// Makes the device table run this match after every announcement. The list
// must outlive the table's use of it. Call before the workers start.
void gzf_attach_match(DeviceTable& devices, const FirmwareList& list);

}  // namespace durori

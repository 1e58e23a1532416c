/*
 * Copies one device-table row's cells into an UpdateOrderNote and leaves seq and file_size at
 * their defaults for the caller to fill in.
 */
#include "protocol/update_order_note.h"

#include "protocol/device_columns.h"

namespace durori {

namespace {

// A cell as the order reads it: at most 63 characters.
std::string order_cell(const ListRows& rows, int row, int column) {
  char cell[kCellBufferSize];
  // Each cell is read into a fixed buffer. A get_cell result of 0 or less gives an empty string,
  // not whatever the buffer holds.
  return rows.get_cell(row, column, cell) > 0 ? std::string(cell) : std::string();
}

}  // namespace

UpdateOrderNote read_update_order_note(const ListRows& rows, int row) {
  UpdateOrderNote note;
  note.mac = order_cell(rows, row, kColMac);
  note.host = order_cell(rows, row, kColHost);
  note.ip = order_cell(rows, row, kColIpAddr);
  note.file = order_cell(rows, row, kColGzFile);
  note.file_version = order_cell(rows, row, kColGzfVer);
  note.version = order_cell(rows, row, kColVer);
  return note;
}

}  // namespace durori

// Sorting the device list by a clicked column title. Repeated clicks on the
// same title step through four states: bit 0 of the state means descending,
// bit 1 means that the number columns compare as text. Address columns
// compare as IPv4 values (first octet most significant), number columns as
// decimal integers, every other column as text without regard to ASCII case.
// Rows that compare equal keep their relative order. A click on the "*"
// title does not sort: it checks every row (odd state) or unchecks them.
#pragma once

#include "protocol/device_table.h"

namespace durori {

// The sort parameter: column in the low 16 bits, state in the high 16 bits.
constexpr int sort_parameter(int column, int state) { return column + state * 65536; }

// Compares rows a and b of the device rows by the parameter: negative, zero
// or positive. Cell texts are compared by their first 61 characters.
int compare_device_rows(const ListRows& rows, int a, int b, int parameter);

// Handles a click on the title of `column`: updates the sort record and
// sorts (or checks/unchecks every row for column 0), under the table's lock.
void sort_devices_by_column(DeviceTable& devices, int column);

// The arrow a window draws on the header of the column the list was last
// sorted by: column -1 when no sort is in effect (none yet, or the last
// click was on "*", which sorts nothing). The sort is a one-time reorder, so
// a window drops the arrow when a row is appended after it.
struct SortArrow {
  int column = -1;
  bool descending = false;
};
SortArrow sort_arrow(const DeviceTable& devices);

}  // namespace durori

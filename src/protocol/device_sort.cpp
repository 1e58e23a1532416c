/*
 * Sorts the device rows by a clicked column. sort_devices_by_column advances the table's sort
 * record and packs the column and state into one parameter. It then stable-sorts a permutation of
 * row indices with compare_device_rows, which chooses an address, number or case-blind text
 * comparison by column. The permutation is applied once with reorder, all under the table's lock,
 * and sort_arrow reads the record back for the header.
 */
#include "protocol/device_sort.h"

#include "base/ipv4.h"
#include "protocol/message.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

namespace durori {
namespace {

// The list hands the compare function at most 61 characters of a cell.
constexpr size_t kCompareTextMax = 61;

std::string_view compare_text(const ListRows& rows, int row, int column) {
  std::string_view text = rows.cell(row, column);
  // Cells longer than 61 characters compare on their first 61 only, so texts that differ only
  // after that compare equal.
  return text.substr(0, std::min(text.size(), kCompareTextMax));
}

bool is_address_column(int column) {
  return column == kColIpAddr || column == kColMask || column == kColGate || column == kColServer;
}

bool is_number_column(int column) {
  return column == kColGzfLen || column == kColOnTime || column == kColUname || column == kColTc;
}

// The leading run of digits and dots (at most 15 characters) as an address
// in host order, so that the first octet is the most significant; 0 when the
// text starts with anything else.
uint32_t address_value(std::string_view text) {
  // Fifteen characters fit the longest dotted quad, 255.255.255.255.
  char lead[16];
  size_t n = 0;
  while (n < text.size() && n < 15 && ((text[n] >= '0' && text[n] <= '9') || text[n] == '.')) {
    lead[n] = text[n];
    ++n;
  }
  if (n == 0) return 0;
  lead[n] = '\0';
  uint32_t network = inet_addr_win(lead);
  unsigned char octets[4];
  std::memcpy(octets, &network, 4);
  return (uint32_t{octets[0]} << 24) | (uint32_t{octets[1]} << 16) | (uint32_t{octets[2]} << 8) |
         uint32_t{octets[3]};
}

int number_value(std::string_view text) {
  // The text comes from compare_text and so has at most 61 characters; buf always fits it and its
  // terminator.
  char buf[kCompareTextMax + 1];
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  return parse_decimal(buf);
}

int compare_ignoring_case(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    // Only A to Z are folded, and bytes compare unsigned, so non-ASCII bytes sort above all ASCII.
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // When one text is a prefix of the other, the shorter one sorts first.
  return a.size() < b.size() ? -1 : 1;
}

template <class T>
int three_way(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

int compare_device_rows(const ListRows& rows, int a, int b, int parameter) {
  // Example: sort_parameter(12, 3) is 12 + 3*65536; here it unpacks to column 12 and state 3,
  // which means descending with numbers compared as text.
  int column = parameter & 0xFFFF;
  int state = (parameter >> 16) & 0xFFFF;
  bool descending = (state & 1) != 0;
  bool numbers_as_text = (state & 2) != 0;

  std::string_view text_a = compare_text(rows, a, column);
  std::string_view text_b = compare_text(rows, b, column);
  int result;
  if (is_address_column(column)) {
    result = three_way(address_value(text_a), address_value(text_b));
  } else if (is_number_column(column) && !numbers_as_text) {
    result = three_way(number_value(text_a), number_value(text_b));
  } else {
    result = compare_ignoring_case(text_a, text_b);
  }
  // Negation leaves ties at 0, so equal rows keep their order whichever direction is chosen.
  return descending ? -result : result;
}

void sort_devices_by_column(DeviceTable& devices, int column) {
  devices.list().locked([&](ListRows& rows) {
    SortState& sort = devices.sort_state_locked();
    if (column != sort.column) {
      sort.column = column;
      sort.state = 0;
    } else {
      // Repeated clicks on the same title cycle 0, 1, 2, 3, 0. A different column starts at 0,
      // which is ascending with numbers compared as numbers.
      sort.state = (sort.state + 1) % 4;
    }

    int n = rows.row_count();
    // The record still advances for column 0, so a first click (state 0) unchecks every row and
    // the next click checks them all.
    if (column == kColCheck) {
      bool checked = (sort.state & 1) != 0;
      for (int row = 0; row < n; ++row) rows.set_check(row, checked);
      return;
    }

    int parameter = sort_parameter(column, sort.state);
    // The indices are sorted rather than the rows, so reorder moves each row once; stable_sort
    // keeps equal rows in their current order.
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return compare_device_rows(rows, a, b, parameter) < 0;
    });
    rows.reorder(order);
  });
}

SortArrow sort_arrow(const DeviceTable& devices) {
  const SortState state = devices.sort_state();
  // A fresh record (column 0) or a last click on "*" gives no arrow.
  if (state.column <= 0) return {};
  return {state.column, (state.state & 1) != 0};
}

}  // namespace durori

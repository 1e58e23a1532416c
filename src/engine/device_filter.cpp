/*
 * Holds a query in three prepared forms, built once at construction: trimmed, lower-cased, and
 * lower-cased without MAC separators. That leaves matches() to fold only the cells. matches()
 * either tests the IP column for an address prefix or looks for the query in each shown, non-empty
 * cell. tick_only() sets every row's tick in one pass under the table's lock.
 */
#include "engine/device_filter.h"

#include "protocol/device_columns.h"
#include "protocol/device_table.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

namespace durori {
namespace {

// Only ASCII A to Z are lowered; every other byte, UTF-8 included, is compared as it is.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_mac_separator(char c) { return c == ':' || c == '-' || c == '.'; }

std::string folded(std::string_view text, bool drop_mac_separators) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (drop_mac_separators && is_mac_separator(c)) continue;
    out.push_back(fold(c));
  }
  return out;
}

// Whether needle (already folded) occurs in text, text folded on the fly.
bool contains_folded(std::string_view text, std::string_view needle, bool drop_mac_separators) {
  if (needle.empty()) return true;
  // With separators dropped, positions in cell and query no longer line up, so the cell is folded
  // into a copy first: "00:11:AA" becomes "0011aa".
  if (drop_mac_separators) return folded(text, true).find(needle) != std::string::npos;
  // A cell shorter than the query cannot contain it.
  if (needle.size() > text.size()) return false;
  // Only the cell's byte is folded in the predicate, since the needle was folded at construction.
  const auto hit = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                               [](char a, char b) { return fold(a) == b; });
  return hit != text.end();
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

DeviceFilter::DeviceFilter(std::string_view query)
    : query_(trimmed(query)),
      folded_(folded(query_, false)),
      mac_folded_(folded(query_, true)),
      address_prefix_(!query_.empty() && query_.back() == '.') {}

bool DeviceFilter::matches(std::span<const std::string> cells, std::span<const bool> shown) const {
  if (query_.empty()) return true;
  // Columns past the end of shown count as shown; an empty shown span shows every column.
  const auto is_shown = [&](size_t column) { return column >= shown.size() || shown[column]; };
  if (address_prefix_) {
    if (kColIpAddr >= cells.size() || !is_shown(kColIpAddr)) return false;
    return cells[kColIpAddr].starts_with(query_);
  }
  for (size_t column = 0; column < cells.size(); ++column) {
    if (!is_shown(column)) continue;
    const std::string& text = cells[column];
    if (text.empty()) continue;
    // A query of separators only ("-") is looked for as it is.
    const bool mac = column == kColMac && !mac_folded_.empty();
    if (contains_folded(text, mac ? mac_folded_ : folded_, mac)) return true;
  }
  return false;
}

std::string filter_summary(int shown, int total, int ticked) {
  char text[96];
  std::snprintf(text, sizeof text, "%d of %d shown, %d ticked", shown, total, ticked);
  return text;
}

int tick_only(DeviceTable& devices, std::span<const std::string> macs) {
  // Repeated MACs in the input count once.
  const std::unordered_set<std::string> chosen(macs.begin(), macs.end());
  int ticked = 0;
  devices.list().locked([&](ListRows& rows) {
    for (int row = 0; row < rows.row_count(); ++row) {
      const bool on = chosen.contains(std::string(rows.cell(row, kColMac)));
      // A tick is written only when it changes, but every ticked row is counted.
      if (rows.is_checked(row) != on) rows.set_check(row, on);
      ticked += on ? 1 : 0;
    }
  });
  return ticked;
}

}  // namespace durori

// Finding phones in the device list: the find bar's filter, its summary line
// and "Tick only shown". The filter only decides which rows a window shows;
// jobs, the export and the totals always act on the whole list.
//
// A query matches a row when it is a substring of any shown column's text,
// letter case ignored (ASCII letters; other bytes compare as they are). In
// "mac" the separators ':', '-' and '.' are ignored on both sides, so
// "0011aa", "00:11:AA" and "0011.aa" find the same phone. A query that ends
// in "." is an address prefix: it matches "IP addr" from its start only
// ("10.0.3." finds 10.0.3.7, not 110.0.3.7 nor a version "10.0.3.1"). Blanks
// around the query are dropped; an empty query shows every row.
//
// Plain values; any thread. tick_only takes the device table's lock.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace durori {

class DeviceTable;

class DeviceFilter {
 public:
  DeviceFilter() = default;
  explicit DeviceFilter(std::string_view query);

  bool empty() const { return query_.empty(); }
  // The query as typed, blanks around it dropped.
  const std::string& query() const { return query_; }

  // cells: the row's cells by column; shown[c]: whether column c is shown
  // (a column missing from shown counts as shown).
  bool matches(std::span<const std::string> cells, std::span<const bool> shown) const;

 private:
  std::string query_;
  std::string folded_;        // lower case
  std::string mac_folded_;    // lower case, separators dropped
  bool address_prefix_ = false;
};

// The find bar's summary: "12 of 1024 shown, 12 ticked". ticked counts the
// whole list (what a job would take), shown the rows the filter lets through.
std::string filter_summary(int shown, int total, int ticked);

// "Tick only shown": ticks the rows whose MAC is among macs and unticks
// every other row, in one step under the table's lock. Returns the number
// of rows ticked.
int tick_only(DeviceTable& devices, std::span<const std::string> macs);

}  // namespace durori

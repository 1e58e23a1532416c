// The find bar's filter over device rows, its summary, "Tick only shown",
// and the device list's column order in the INI file.
#include "engine/column_order.h"
#include "engine/device_filter.h"

#include "base/ini.h"
#include "protocol/device_columns.h"
#include "protocol/device_sort.h"
#include "protocol/device_table.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace durori {
namespace {

// Fills five columns and derives "uname" as "floor3-" plus the host, so that a search over any
// shown column can be tested. Every other cell stays empty.
std::vector<std::string> row(const char* model, const char* host, const char* ip, const char* mac, const char* ver) {
  std::vector<std::string> cells(kDeviceColumnCount);
  cells[kColModel] = model;
  cells[kColHost] = host;
  cells[kColIpAddr] = ip;
  cells[kColMac] = mac;
  cells[kColVer] = ver;
  cells[kColUname] = "floor3-" + std::string(host);
  return cells;
}

TEST(DeviceFilter, QueriesAgainstAListOfPhones) {
  const std::vector<std::vector<std::string>> phones = {
      row("T21", "desk-a", "10.0.3.7", "0011AA22BB01", "2.1.0"),
      row("T42", "Lobby", "110.0.3.8", "0011AA22BB02", "10.0.3.1"),
      row("T21", "hall", "10.0.30.9", "0011AA22BB03", "2.0.9"),
  };
  struct Case {
    const char* query;
    std::vector<int> shown;
  };
  const Case cases[] = {
      {"", {0, 1, 2}},
      {"   ", {0, 1, 2}},
      {"t21", {0, 2}},              // letter case ignored
      {"LOBBY", {1}},
      {"00:11:aa:22:bb:02", {1}},   // separators in the query ignored against "mac"
      {"bb-03", {2}},
      {"0011.aa22.bb01", {0}},
      {"10.0.3.", {0}},             // an address prefix: "IP addr" from its start only
      {"10.0.3", {0, 1, 2}},        // a substring: 110.0.3.8, 10.0.30.9 and the version 10.0.3.1
      {" hall ", {2}},              // blanks around the query dropped
      {"floor3-desk", {0}},         // any shown column
      {"nothing-like-it", {}},
      {"-", {0, 1, 2}},             // a separator alone is looked for as it is ("floor3-...")
  };
  for (const Case& c : cases) {
    const DeviceFilter filter(c.query);
    std::vector<int> shown;
    for (int i = 0; i < static_cast<int>(phones.size()); ++i) {
      // Even with {} as the column set, the cases match uname, version and IP, so an empty set
      // does not narrow the search.
      if (filter.matches(phones[static_cast<size_t>(i)], {})) shown.push_back(i);
    }
    EXPECT_EQ(shown, c.shown) << "query \"" << c.query << "\"";
  }
}

TEST(DeviceFilter, HiddenColumnsAreNotSearched) {
  std::vector<std::string> cells(kDeviceColumnCount);
  cells[kColPcb] = "P7";
  cells[kColIpAddr] = "10.0.0.1";
  std::array<bool, kDeviceColumnCount> shown{};
  shown.fill(true);
  EXPECT_TRUE(DeviceFilter("p7").matches(cells, shown));
  shown[kColPcb] = false;  // a debug-only column outside debug mode
  // Once the pcb column is marked not shown, its cell no longer matches.
  EXPECT_FALSE(DeviceFilter("p7").matches(cells, shown));
  shown[kColIpAddr] = false;
  // With the IP column hidden, an address prefix finds nothing, because it searches no other
  // column.
  EXPECT_FALSE(DeviceFilter("10.0.").matches(cells, shown));
}

TEST(DeviceFilter, SummaryCountsTheWholeListsTicks) {
  // Shown rows, then all rows, then the ticks over the whole list, including rows that are
  // filtered out.
  EXPECT_EQ(filter_summary(12, 1024, 30), "12 of 1024 shown, 30 ticked");
}

TEST(DeviceFilter, TickOnlyShownTicksExactlyTheGivenPhones) {
  DeviceTable devices;
  for (const char* mac : {"0000000000AA", "0000000000BB", "0000000000CC"}) {
    devices.handle_announcement((std::string("mac=") + mac + ";").c_str());
  }
  devices.list().set_check(0, true);
  const std::vector<std::string> shown = {"0000000000BB", "0000000000CC", "0000000000FF"};
  // BB and CC are ticked, AA is unticked, and FF is ignored because no row has it, so the count is
  // 2.
  EXPECT_EQ(tick_only(devices, shown), 2);
  EXPECT_FALSE(devices.list().is_checked(0));
  EXPECT_TRUE(devices.list().is_checked(1));
  EXPECT_TRUE(devices.list().is_checked(2));
  // An empty list unticks every row and returns 0.
  EXPECT_EQ(tick_only(devices, {}), 0);
  EXPECT_FALSE(devices.list().is_checked(1));
}

TEST(DeviceSortArrow, FollowsTheLastSortAndNotTheTickColumn) {
  DeviceTable devices;
  devices.handle_announcement("mac=0000000000AA;model=B;");
  devices.handle_announcement("mac=0000000000BB;model=A;");
  // Before any sort, column -1 means no arrow.
  EXPECT_EQ(sort_arrow(devices).column, -1);
  sort_devices_by_column(devices, kColModel);
  EXPECT_EQ(sort_arrow(devices).column, kColModel);
  EXPECT_FALSE(sort_arrow(devices).descending);
  sort_devices_by_column(devices, kColModel);
  // Sorting by the same column again flips it to descending.
  EXPECT_TRUE(sort_arrow(devices).descending);
  sort_devices_by_column(devices, 0);  // ticks every row, sorts nothing
  // Column 0 is the tick column, and clicking it drops the arrow to -1.
  EXPECT_EQ(sort_arrow(devices).column, -1);
}

TEST(ColumnOrder, OnlyAWholePermutationIsTaken) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Only text with exactly n comma-separated numbers, each from 0 to n-1 once, is taken; blanks
  // around a number are allowed. A missing or extra entry, a duplicate, a letter, a trailing
  // comma, another separator or a negative value is refused.
  const Case cases[] = {
      {"0,1,2,3", true}, {"3, 2 ,1,0", true}, {"0,1,2", false},  {"0,1,2,3,4", false}, {"0,1,1,3", false},
      {"0,1,2,x", false}, {"0,1,2,3,", false}, {"", false},     {"0;1;2;3", false},   {"-1,0,1,2", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_column_order(c.text, 4).has_value(), c.valid) << c.text;
  }
  EXPECT_EQ(*parse_column_order("3,2,1,0", 4), (std::vector<int>{3, 2, 1, 0}));
}

TEST(ColumnOrder, RoundTripThroughTheIniFileAndResetRemovesTheKey) {
  testing::TempDir dir;
  const std::string ini = dir.file("durori.ini");
  testing::write_file(ini, "[StatusListView]\nmac=92\n");
  // The section exists but has no ColumnOrder key, so nothing is loaded.
  EXPECT_FALSE(load_column_order(ini, kDeviceListSection, 4));
  forget_column_order(ini, kDeviceListSection);  // nothing stored: the file stays as it is
  EXPECT_EQ(testing::read_file(ini), "[StatusListView]\nmac=92\n");
  save_column_order(ini, kDeviceListSection, {0, 2, 1, 3});
  // The order is stored as comma text under "ColumnOrder" in the section that kDeviceListSection
  // names.
  EXPECT_EQ(ini_get_string(ini, "StatusListView", "ColumnOrder", "", 100), "0,2,1,3");
  EXPECT_EQ(*load_column_order(ini, kDeviceListSection, 4), (std::vector<int>{0, 2, 1, 3}));
  // The stored order has 4 entries, so a request for 27 columns refuses it.
  EXPECT_FALSE(load_column_order(ini, kDeviceListSection, 27));  // another column count
  forget_column_order(ini, kDeviceListSection);
  // Forgetting removes the key alone, leaving the other key and the section as they were.
  EXPECT_EQ(testing::read_file(ini), "[StatusListView]\nmac=92\n");
}

}  // namespace
}  // namespace durori

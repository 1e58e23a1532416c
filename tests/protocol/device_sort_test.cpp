#include "protocol/device_sort.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace durori {
namespace {

// A device table whose rows hold the given texts in one column; the mac
// cell names each row so the order can be read back.
std::unique_ptr<DeviceTable> table_with(int column, const std::vector<std::string>& texts) {
  auto table = std::make_unique<DeviceTable>();
  DeviceTable& t = *table;
  for (size_t i = 0; i < texts.size(); ++i) {
    int row = t.list().add_row();
    t.list().set_cell(row, kColMac, std::to_string(i));
    t.list().set_cell(row, column, texts[i]);
  }
  return table;
}

std::vector<std::string> column_texts(DeviceTable& t, int column) {
  std::vector<std::string> out;
  for (int row = 0; row < t.list().row_count(); ++row) out.push_back(t.list().cell_text(row, column));
  return out;
}

using Texts = std::vector<std::string>;

TEST(DeviceSort, NumberColumnsCycleThroughFourStates) {
  auto t_owner = table_with(kColGzfLen, {"12", "9", "100"});
  DeviceTable& t = *t_owner;
  sort_devices_by_column(t, kColGzfLen);
  EXPECT_EQ(column_texts(t, kColGzfLen), (Texts{"9", "12", "100"}));   // ascending by number
  sort_devices_by_column(t, kColGzfLen);
  EXPECT_EQ(column_texts(t, kColGzfLen), (Texts{"100", "12", "9"}));   // descending by number
  sort_devices_by_column(t, kColGzfLen);
  EXPECT_EQ(column_texts(t, kColGzfLen), (Texts{"100", "12", "9"}));   // ascending as text
  sort_devices_by_column(t, kColGzfLen);
  EXPECT_EQ(column_texts(t, kColGzfLen), (Texts{"9", "12", "100"}));   // descending as text
  sort_devices_by_column(t, kColGzfLen);
  EXPECT_EQ(column_texts(t, kColGzfLen), (Texts{"9", "12", "100"}));   // back to state 0
}

TEST(DeviceSort, TextColumnsIgnoreCaseAndKeepEqualRowsInOrder) {
  auto t_owner = table_with(kColModel, {"beta", "Alpha", "ALPHA", "gamma", "alpha"});
  DeviceTable& t = *t_owner;
  sort_devices_by_column(t, kColModel);
  EXPECT_EQ(column_texts(t, kColModel), (Texts{"Alpha", "ALPHA", "alpha", "beta", "gamma"}));
  EXPECT_EQ(column_texts(t, kColMac), (Texts{"1", "2", "4", "0", "3"}));
  sort_devices_by_column(t, kColModel);
  EXPECT_EQ(column_texts(t, kColModel), (Texts{"gamma", "beta", "Alpha", "ALPHA", "alpha"}));
  sort_devices_by_column(t, kColModel);  // state 2: ascending again for a text column
  EXPECT_EQ(column_texts(t, kColModel).front(), "Alpha");
  sort_devices_by_column(t, kColHost);   // another column starts at state 0 (ascending)
  EXPECT_EQ(t.sort_state_locked().column, kColHost);
  EXPECT_EQ(t.sort_state_locked().state, 0);
}

TEST(DeviceSort, AddressColumnsCompareAsAddressesInNetworkOrder) {
  auto t_owner = table_with(kColIpAddr, {"10.0.0.2", "9.0.0.1", "", "host-name", "10.0.0.10", "2.0.0.1", "1.0.0.2"});
  DeviceTable& t = *t_owner;
  sort_devices_by_column(t, kColIpAddr);
  EXPECT_EQ(column_texts(t, kColIpAddr),
            (Texts{"", "host-name", "1.0.0.2", "2.0.0.1", "9.0.0.1", "10.0.0.2", "10.0.0.10"}));
  for (int column : {kColMask, kColGate, kColServer}) {
    auto u_owner = table_with(column, {"255.255.255.0", "192.168.1.1 extra", "10.1.1.1"});
  DeviceTable& u = *u_owner;
    sort_devices_by_column(u, column);
    EXPECT_EQ(column_texts(u, column), (Texts{"10.1.1.1", "192.168.1.1 extra", "255.255.255.0"})) << column;
  }
}

TEST(DeviceSort, TheStarTitleChecksAndUnchecksEveryRow) {
  auto t_owner = table_with(kColModel, {"b", "a", "c"});
  DeviceTable& t = *t_owner;
  sort_devices_by_column(t, kColCheck);  // sort column 0, state 0 at start: this click makes state 1
  for (int row = 0; row < 3; ++row) EXPECT_TRUE(t.list().is_checked(row));
  EXPECT_EQ(column_texts(t, kColModel), (Texts{"b", "a", "c"}));  // order untouched
  sort_devices_by_column(t, kColCheck);
  for (int row = 0; row < 3; ++row) EXPECT_FALSE(t.list().is_checked(row));

  sort_devices_by_column(t, kColCheck);   // checked again
  sort_devices_by_column(t, kColModel);   // sorted by another column
  sort_devices_by_column(t, kColCheck);   // a new column: state 0, unchecks
  for (int row = 0; row < 3; ++row) EXPECT_FALSE(t.list().is_checked(row));
}

TEST(DeviceSort, CompareReadsAtMost61Characters) {
  std::string common(61, 'x');
  auto t_owner = table_with(kColModel, {common + "b", common + "a"});
  DeviceTable& t = *t_owner;
  sort_devices_by_column(t, kColModel);
  EXPECT_EQ(column_texts(t, kColMac), (Texts{"0", "1"}));  // equal in their first 61: kept in order
}

}  // namespace
}  // namespace durori

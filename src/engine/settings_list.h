// The settings list of the "Setting" tab: its columns ("*", "Item", "Data",
// whose titles are also the INI keys of their widths under [SetListView]).
// The rows live in a ListTable that the Runtime owns.
#pragma once

#include "base/column_table.h"

namespace durori {

inline constexpr char kSettingsListSection[] = "SetListView";

enum SettingsColumn : int {
  kSetColCheck = 0,
  kSetColItem = 1,
  kSetColData = 2,
  kSettingsColumnCount = 3,
};

ColumnTable settings_list_columns();

}  // namespace durori

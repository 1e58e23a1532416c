// The device list's column order across runs. The user may drag the device
// list's column headers to another place; the order is then kept in the INI
// file as [StatusListView] ColumnOrder=, the columns' indices in display
// order separated by commas ("0,1,2,9,5,3,..."). The key is written only
// after the user moved a column, and "Reset columns" removes it again, so a
// user who never moves one keeps the file as it was. The column indices
// themselves never change: every other part of the tool addresses cells by
// index, whatever the view shows where.
//
// Every call goes to the INI file; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace durori {

inline constexpr char kColumnOrderKey[] = "ColumnOrder";

// The order as text, and back. parse gives nullopt for anything but a
// permutation of 0 .. column_count-1 (a column missing or twice, a word,
// another count): such a value is ignored and the described order holds.
std::string format_column_order(const std::vector<int>& order);
std::optional<std::vector<int>> parse_column_order(std::string_view text, int column_count);

// [section] ColumnOrder, when it holds a valid order for column_count columns.
std::optional<std::vector<int>> load_column_order(const std::string& ini_path, const char* section, int column_count);
void save_column_order(const std::string& ini_path, const char* section, const std::vector<int>& order);
// Removes the key ("Reset columns").
void forget_column_order(const std::string& ini_path, const char* section);

}  // namespace durori

/*
 * Turns a column order into comma-separated text and back, and reads, writes or removes it under
 * the ColumnOrder key of the given INI section. Since parse_column_order accepts only a full
 * permutation, load_column_order gives nullopt both for a missing key and for a value that no
 * longer fits the current column count.
 */
#include "engine/column_order.h"

#include "base/ini.h"

#include <charconv>

namespace durori {

std::string format_column_order(const std::vector<int>& order) {
  std::string text;
  for (int column : order) {
    if (!text.empty()) text.push_back(',');
    text += std::to_string(column);
  }
  return text;
}

std::optional<std::vector<int>> parse_column_order(std::string_view text, int column_count) {
  // With no columns no order can be valid.
  if (column_count <= 0) return std::nullopt;
  std::vector<int> order;
  std::vector<bool> seen(static_cast<size_t>(column_count), false);
  while (true) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    int column = -1;
    // from_chars fails on an empty remainder, so a trailing comma such as "0,1," is rejected here.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), column);
    // seen rejects repeats: with 3 columns, "0,2,2" fails at the second 2; "-1" parses but fails
    // column < 0.
    if (error != std::errc() || column < 0 || column >= column_count || seen[static_cast<size_t>(column)]) {
      return std::nullopt;
    }
    seen[static_cast<size_t>(column)] = true;
    order.push_back(column);
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.empty()) break;
    if (text.front() != ',') return std::nullopt;
    text.remove_prefix(1);
  }
  // A valid but short list fails here: "0,1" for 3 columns.
  if (static_cast<int>(order.size()) != column_count) return std::nullopt;
  return order;
}

std::optional<std::vector<int>> load_column_order(const std::string& ini_path, const char* section, int column_count) {
  const std::string text = ini_get_string(ini_path, section, kColumnOrderKey, "", 512);
  if (text.empty()) return std::nullopt;
  return parse_column_order(text, column_count);
}

void save_column_order(const std::string& ini_path, const char* section, const std::vector<int>& order) {
  ini_write_string(ini_path, section, kColumnOrderKey, format_column_order(order).c_str());
}

void forget_column_order(const std::string& ini_path, const char* section) {
  // Written only when the key exists, so resetting an untouched file leaves it as it was; a null
  // value is how the key is removed.
  if (ini_has_value(ini_path, section, kColumnOrderKey)) ini_write_string(ini_path, section, kColumnOrderKey, nullptr);
}

}  // namespace durori

/*
 * Describes the four lists' columns and keeps each column width in the INI file under the column's
 * title. column_count stops at the first untitled entry, and loading, saving and the debug-column
 * hiding all honour that count. Widths come from the tables' defaults, are overridden by the INI
 * values, and the debug columns are then zeroed.
 */
#include "ui/column_table.h"

#include "app/ini.h"

#include <cstdio>

namespace durori {

// Example: for titles "*", "Ver", "", "host" the count is 2. The entry after the empty title is
// never counted, loaded or saved.
int column_count(const ColumnTable& table) {
  int n = 0;
  for (const ColumnDef& c : table) {
    if (c.title.empty()) break;
    ++n;
  }
  return n;
}

void lv_load_widths(const char* section, ColumnTable& table, const std::string& ini_path) {
  int n = column_count(table);
  for (int i = 0; i < n; ++i) {
    ColumnDef& c = table[static_cast<size_t>(i)];
    // The current width is the fallback, so a missing key keeps the table's default.
    c.width = ini_get_int(ini_path, section, c.title.c_str(), c.width);
  }
}

void lv_save_widths(const char* section, const std::string& ini_path, const ColumnTable& table) {
  int n = column_count(table);
  for (int i = 0; i < n; ++i) {
    const ColumnDef& c = table[static_cast<size_t>(i)];
    // Sixteen characters hold any int in "%i" form, since the longest value, the minimum with its
    // sign, takes 11 characters.
    char text[16];
    std::snprintf(text, sizeof text, "%i", c.width);
    ini_write_string(ini_path, section, c.title.c_str(), text);
  }
}

ColumnTable log_list_columns() {
  return {{18, kAlignLeft, "*"},
          {114, kAlignCentre, "DateTime"},
          {460, kAlignLeft, "Event"},
          {60, kAlignLeft, "Remark"}};
}

// 27 columns, indices 0 ("*") to 26 ("sudf"). The debug range 19..26 covers "pcb" through "sudf".
ColumnTable device_list_columns() {
  return {{28, kAlignLeft, "*"},        {50, kAlignCentre, "Model"},  {66, kAlignLeft, "Ver"},
          {66, kAlignLeft, "host"},     {50, kAlignRight, "Type"},    {88, kAlignLeft, "IP addr"},
          {55, kAlignCentre, "WebPort"}, {88, kAlignCentre, "mask"},  {88, kAlignCentre, "gate"},
          {92, kAlignCentre, "mac"},    {84, kAlignLeft, "gzfver"},   {160, kAlignLeft, "gzfile"},
          {84, kAlignLeft, "gzflen"},   {84, kAlignLeft, "notify"},   {64, kAlignCentre, "on time"},
          {45, kAlignRight, "uname"},   {108, kAlignLeft, "server"},  {32, kAlignCentre, "reg"},
          {32, kAlignCentre, "tc"},     {32, kAlignCentre, "pcb"},    {32, kAlignCentre, "rom"},
          {32, kAlignCentre, "logo"},   {32, kAlignCentre, "pn"},     {36, kAlignLeft, "tseq"},
          {36, kAlignLeft, "rseq"},     {36, kAlignLeft, "tudf"},     {36, kAlignLeft, "sudf"}};
}

ColumnTable firmware_list_columns() {
  return {{25, kAlignLeft, "*"},     {84, kAlignCentre, "Version"}, {560, kAlignLeft, "gzfile"},
          {84, kAlignLeft, "len"},   {84, kAlignCentre, "crc32"},   {52, kAlignCentre, "sys"},
          {64, kAlignCentre, "logo"}, {40, kAlignCentre, "pcb"},    {50, kAlignCentre, "rom"},
          {40, kAlignCentre, "pn"}};
}

ColumnTable settings_list_columns() {
  return {{100, kAlignLeft, "*"}, {150, kAlignCentre, "Item"}, {150, kAlignCentre, "Data"}};
}

// Zeroing happens after the INI widths are loaded, so a width saved in debug mode does not show
// these columns in a normal run. The size check keeps a shorter table from being indexed past its
// end.
void hide_debug_columns(ColumnTable& device_columns, bool debug_mode) {
  if (debug_mode) return;
  for (int i = kFirstDebugColumn; i <= kLastDebugColumn && i < static_cast<int>(device_columns.size()); ++i) {
    device_columns[static_cast<size_t>(i)].width = 0;
  }
}

}  // namespace durori

/*
 * Column widths persist in an INI section, each keyed by its column's title. Counting stops at the
 * first untitled entry, so entries after it are neither read nor written.
 */
#include "base/column_table.h"

#include "base/ini.h"
#include "base/ini_settings.h"

namespace durori {

int column_count(const ColumnTable& table) {
  int n = 0;
  for (const ColumnDef& c : table) {
    // An empty title ends the table, even if titled entries follow it.
    if (c.title.empty()) break;
    ++n;
  }
  return n;
}

void load_column_widths(const char* section, ColumnTable& table, const std::string& ini_path) {
  int n = column_count(table);
  for (int i = 0; i < n; ++i) {
    ColumnDef& c = table[static_cast<size_t>(i)];
    c.width = ini_get_int(ini_path, section, c.title.c_str(), c.width);
  }
}

void save_column_widths(const char* section, const std::string& ini_path, const ColumnTable& table) {
  int n = column_count(table);
  for (int i = 0; i < n; ++i) {
    const ColumnDef& c = table[static_cast<size_t>(i)];
    ini_write_int(ini_path, section, c.title.c_str(), c.width);
  }
}

}  // namespace durori

// The columns of a list: each column's width, alignment and title, where the
// title is also the INI key under which the list's section keeps the width
// across runs. Each list defines its own table beside its rows (the device
// list in protocol/, the firmware list in firmware/, ...). Plain values;
// the width functions go to the INI file (see ini.h).
#pragma once

#include <string>
#include <vector>

namespace durori {

enum ColumnAlign { kAlignLeft = 0, kAlignRight = 1, kAlignCentre = 2 };

struct ColumnDef {
  int width = 0;          // pixels; the table's value is the default
  int format = kAlignLeft;
  std::string title;      // heading and INI key; an empty title ends the table
};

using ColumnTable = std::vector<ColumnDef>;

// Number of columns up to the first entry without a title.
int column_count(const ColumnTable& table);

// Reads every column's width from the INI section, key = title, default =
// the table's width (a value that is not a number gives 0: a hidden column).
// A table whose first entry has no title reads nothing.
void load_column_widths(const char* section, ColumnTable& table, const std::string& ini_path);
// Writes every column's width (as "%i" text) under its title.
void save_column_widths(const char* section, const std::string& ini_path, const ColumnTable& table);

}  // namespace durori

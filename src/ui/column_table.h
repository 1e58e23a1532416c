// The columns of the four lists (log, device, firmware, settings): each
// column's width, alignment and title, where the title is also the INI key
// under which the list's section keeps the width across runs.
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
void lv_load_widths(const char* section, ColumnTable& table, const std::string& ini_path);
// Writes every column's width (as "%i" text) under its title.
void lv_save_widths(const char* section, const std::string& ini_path, const ColumnTable& table);

// INI sections of the four lists.
inline constexpr char kLogListSection[] = "LogListView";
inline constexpr char kDeviceListSection[] = "StatusListView";
inline constexpr char kFirmwareListSection[] = "FirmwareListView";
inline constexpr char kSettingsListSection[] = "SetListView";

ColumnTable log_list_columns();
ColumnTable device_list_columns();
ColumnTable firmware_list_columns();
ColumnTable settings_list_columns();

// Device-list columns 19 to 26 are shown only in debug mode: outside it
// their widths become 0 whatever the INI file says.
constexpr int kFirstDebugColumn = 19;
constexpr int kLastDebugColumn = 26;
void hide_debug_columns(ColumnTable& device_columns, bool debug_mode);

}  // namespace durori

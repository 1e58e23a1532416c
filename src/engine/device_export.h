// The device list as a record of the site: every column of the Status list,
// the hidden ones included, under its title; then a row per phone, in list
// order, with "1" or "0" for the tick in "*" and every other cell as UTF-8
// text ("notify" holds the update outcome). Written as CSV to a file (the
// File menu's "Export device list...") or as tab-separated text for the
// clipboard (Ctrl+C on the selected rows).
//
// The folder of the last export is kept as [Export] Folder in the INI file,
// written when an export is made. Callable from any thread.
#pragma once

#include "base/list_table.h"
#include "base/text_table.h"
#include "protocol/device_table.h"

#include <string>
#include <vector>

namespace durori {

// The header row and one row per given device row.
TextRows device_list_text(const std::vector<ListRowSnapshot>& rows);

// Writes the whole device list, as it is now, as CSV (UTF-8 without a byte
// order mark, CR LF line ends). False when the file could not be written.
bool export_device_list(const DeviceTable& devices, const std::string& path);

// "devices_YYMMDD_hhmmss.csv" for the local time now.
std::string default_export_name();

// [Export] Folder: empty when it was never written.
std::string read_export_folder(const std::string& ini_path);
void remember_export_folder(const std::string& ini_path, const std::string& folder);

}  // namespace durori

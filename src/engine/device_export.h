// The device list as a record of the site: every column of the Status list,
// the hidden ones included, under its title, then "outcome" and "reason";
// then a row per phone, in list order, with "1" or "0" for the tick in "*",
// every other cell as UTF-8 text, and the phone's last update outcome as
// durori-cli writes it ("updated" or "failed" and the reason; empty when the
// phone has none), which a later reboot or test that blanks "notify" does
// not lose. Written as CSV to a file (the File menu's "Export device
// list..."), through a temporary file renamed over the target, or as
// tab-separated text for the clipboard (Ctrl+C on the selected rows).
//
// The folder of the last export is kept as [Export] Folder in the INI file,
// written when an export is made. Callable from any thread.
#pragma once

#include "base/list_table.h"
#include "base/text_table.h"
#include "engine/update_outcomes.h"
#include "protocol/device_table.h"

#include <string>
#include <vector>

namespace durori {

// The header row and one row per given device row.
TextRows device_list_text(const std::vector<ListRowSnapshot>& rows, const UpdateOutcomes& outcomes);

// Writes the whole device list, as it is now, as CSV (UTF-8 without a byte
// order mark, CR LF line ends). False when the file could not be written;
// the target is then as it was.
bool export_device_list(const DeviceTable& devices, const UpdateOutcomes& outcomes, const std::string& path);

// What a window says when an export could not be written to `shown_path`
// (the path as the user knows it): "The device list could not be written to X."
std::string export_failure_text(const std::string& shown_path);
inline constexpr char kExportDialogTitle[] = "Export device list";

// "devices_YYMMDD_hhmmss.csv" for the local time now.
std::string default_export_name();

// [Export] Folder: empty when it was never written.
std::string read_export_folder(const std::string& ini_path);
void remember_export_folder(const std::string& ini_path, const std::string& folder);

}  // namespace durori

/*
 * Turns device list rows into a text table, a header and then one row per device, and adds each
 * phone's last update outcome looked up by its MAC cell. export_device_list() writes that table as
 * CSV through replace_file_contents(); the other functions give the default file name, the failure
 * message and the [Export] Folder setting.
 */
#include "engine/device_export.h"

#include "base/ini.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "protocol/device_columns.h"

#include <cstdio>

namespace durori {
namespace {

constexpr char kExportSection[] = "Export";
constexpr char kFolderKey[] = "Folder";
constexpr int kFolderMax = 1024;

}  // namespace

TextRows device_list_text(const std::vector<ListRowSnapshot>& rows, const UpdateOutcomes& outcomes) {
  const ColumnTable columns = device_list_columns();
  // Outcome and reason go just past the list's columns: with N columns, at N and N + 1.
  const size_t outcome_column = columns.size();
  TextRows text;
  text.reserve(rows.size() + 1);
  std::vector<std::string> header;
  for (const ColumnDef& column : columns) header.push_back(column.title);
  header.emplace_back("outcome");
  header.emplace_back("reason");
  text.push_back(std::move(header));
  for (const ListRowSnapshot& row : rows) {
    // Every row gets N + 2 cells, empty by default, so a short row still fills a whole line.
    std::vector<std::string> cells(columns.size() + 2);
    for (size_t c = 0; c < columns.size(); ++c) {
      // The tick column comes from the checked flag, not from its cell text.
      if (c == kColCheck) {
        cells[c].assign(1, row.checked ? '1' : '0');
      } else if (c < row.cells.size()) {
        cells[c] = utf8_text(row.cells[c]);
      }
    }
    // A row without a MAC cell, or a phone with no outcome, leaves outcome and reason empty.
    if (kColMac < row.cells.size()) {
      if (const std::optional<PhoneUpdate> phone = outcomes.phone(row.cells[kColMac])) {
        OutcomeFields fields = outcome_fields(*phone);
        cells[outcome_column] = std::move(fields.outcome);
        cells[outcome_column + 1] = utf8_text(fields.reason);
      }
    }
    text.push_back(std::move(cells));
  }
  return text;
}

bool export_device_list(const DeviceTable& devices, const UpdateOutcomes& outcomes, const std::string& path) {
  // One snapshot is taken, so the file shows the list as it was at that moment.
  const std::string csv = csv_text(device_list_text(devices.list().snapshot(), outcomes));
  return replace_file_contents(path, csv, {}, false);
}

std::string default_export_name() {
  const LocalTime t = local_time_now();
  char name[64];
  // year % 100 gives the two-digit year and each field is zero-padded to two digits, so the name
  // is always 25 characters long.
  std::snprintf(name, sizeof name, "devices_%02i%02i%02i_%02i%02i%02i.csv", t.year % 100, t.month, t.day, t.hour,
                t.minute, t.second);
  return name;
}

std::string read_export_folder(const std::string& ini_path) {
  // Reads up to kFolderMax characters; a missing key gives "".
  return ini_get_string(ini_path, kExportSection, kFolderKey, "", kFolderMax);
}

void remember_export_folder(const std::string& ini_path, const std::string& folder) {
  ini_write_string(ini_path, kExportSection, kFolderKey, folder.c_str());
}

std::string export_failure_text(const std::string& shown_path) {
  return "The device list could not be written to " + shown_path + ".";
}

}  // namespace durori

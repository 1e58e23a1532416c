#include "firmware/firmware_list.h"

#include "firmware/firmware_name.h"
#include "firmware/gzf_file.h"
#include "firmware/version_compare.h"
#include "log/event_log.h"
#include "platform/files.h"
#include "protocol/device_table.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace durori {
namespace {

constexpr char kPattern[] = "*.gzf";
constexpr char kExtension[] = ".gzf";

bool has_gzf_extension(const char* name) {
  const size_t n = std::strlen(name);
  const size_t ext = sizeof kExtension - 1;
  if (n < ext) return false;
  for (size_t i = 0; i < ext; ++i) {
    char c = name[n - ext + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExtension[i]) return false;
  }
  return true;
}

// The part of a path after its last '/' or '\\'.
const char* base_name(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

// Copies the file at source_path over firmware folder + its base name,
// through a temporary file in the folder that is renamed over the target.
// The temporary name does not end in ".gzf", so no scan lists it.
void copy_into_folder(const char* source_path) {
  if (source_path == nullptr) return;
  char target[kGzfPathMax];
  if (!gzf_path_of(base_name(source_path), target)) return;
  copy_file_over(source_path, target, ".durori-copy-");
}

using CellName = std::array<char, kCellBufferSize>;

void delete_names(const std::vector<CellName>& names) {
  for (const CellName& name : names) gzf_delete(name.data());
}

// The "gzfile" cells (63 characters at most) of the rows that pick accepts.
template <class Pick>
std::vector<CellName> file_names(const FirmwareList& list, Pick pick) {
  std::vector<CellName> names;
  list.table().locked([&](const ListRows& rows) {
    const int count = rows.row_count();
    for (int row = 0; row < count; ++row) {
      if (!pick(rows, row)) continue;
      CellName name;
      if (rows.get_cell(row, kFwColFile, name.data()) >= 0) names.push_back(name);
    }
  });
  return names;
}

}  // namespace

ColumnTable firmware_list_columns() {
  return {{25, kAlignLeft, "*"},     {84, kAlignCentre, "Version"}, {560, kAlignLeft, "gzfile"},
          {84, kAlignLeft, "len"},   {84, kAlignCentre, "crc32"},   {52, kAlignCentre, "sys"},
          {64, kAlignCentre, "logo"}, {40, kAlignCentre, "pcb"},    {50, kAlignCentre, "rom"},
          {40, kAlignCentre, "pn"}};
}

void gzf_make_folder() { make_folders(firmware_folder()); }

int gzf_scan_folder(FirmwareList& list, const std::string& folder) {
  log_event("scan gzf %s\n", folder.c_str());
  int count = 0;
  char head[kGzfHeadBufferSize];
  list_folder(folder, [&](const char* name) {
    if (!has_gzf_extension(name)) return;
    ++count;
    log_event("%d: %s\n", count, name);
    if (gzf_read_head(name, head) == 0 || !gzf_is_valid(head)) return;
    gzf_add_row(list, name, head);
  });
  if (count == 0) {
    const std::string pattern = folder + kPattern;
    log_event(" '%s' No found in dir.", pattern.c_str());
  }
  return count;
}

void gzf_add_row(FirmwareList& list, const char* name, const char* head) {
  char size_text[16];
  std::snprintf(size_text, sizeof size_text, "%d", gzf_file_size(name));
  const GzfHeader header = gzf_parse_header(head);
  const struct {
    int column;
    const char* text;
  } fields[] = {
      {kFwColVersion, header.version}, {kFwColPcb, header.pcb},   {kFwColRom, header.rom},
      {kFwColSys, header.system},      {kFwColLogo, header.logo}, {kFwColPn, header.line},
      {kFwColCrc32, header.crc32},
  };
  list.table().locked([&](ListRows& rows) {
    const int row = rows.add_row();
    rows.set_cell(row, kFwColFile, name);
    rows.set_cell(row, kFwColLen, size_text);
    for (const auto& field : fields) {
      if (field.text[0] != '\0') rows.set_cell(row, field.column, field.text);
    }
  });
}

void gzf_rescan(FirmwareList& list, DeviceTable& devices) {
  list.table().clear();
  gzf_scan_folder(list, firmware_folder());
  devices.list().locked([&](ListRows& rows) {
    const int count = rows.row_count();
    for (int row = 0; row < count; ++row) gzf_match_device(list, rows, row);
  });
}

void gzf_copy_in(const char* path, FirmwareList& list, DeviceTable& devices) {
  copy_into_folder(path);
  gzf_rescan(list, devices);
}

void gzf_delete(const char* name) {
  char path[kGzfPathMax];
  if (gzf_path_of(name, path)) remove_file(path);
}

void gzf_delete_this(const FirmwareList& list) {
  const int target = list.right_click_row();
  delete_names(file_names(list, [target](const ListRows&, int row) { return row == target; }));
}

void gzf_delete_selected(const FirmwareList& list) {
  delete_names(file_names(list, [](const ListRows& rows, int row) { return rows.is_checked(row); }));
}

void gzf_delete_all(const FirmwareList& list) {
  delete_names(file_names(list, [](const ListRows&, int) { return true; }));
}

void gzf_match_device(const FirmwareList& list, ListRows& devices, int row) {
  char ver[kCellBufferSize];
  char pcb[kCellBufferSize];
  char rom[kCellBufferSize];
  char pn[kCellBufferSize];
  char logo[kCellBufferSize];
  if (devices.get_cell(row, kColVer, ver) < 0) return;
  devices.get_cell(row, kColPcb, pcb);
  devices.get_cell(row, kColRom, rom);
  devices.get_cell(row, kColPn, pn);
  devices.get_cell(row, kColLogo, logo);

  char version[kCellBufferSize] = "";
  char file[kCellBufferSize] = "";
  bool matched = false;
  list.table().locked([&](const ListRows& firmware) {
    char cell[kCellBufferSize];
    const int count = firmware.row_count();
    for (int f = 0; f < count; ++f) {
      firmware.get_cell(f, kFwColPcb, cell);
      if (std::strcmp(cell, pcb) != 0) continue;
      firmware.get_cell(f, kFwColRom, cell);
      if (std::strcmp(cell, rom) != 0) continue;
      firmware.get_cell(f, kFwColPn, cell);
      if (std::strcmp(cell, pn) != 0) continue;
      firmware.get_cell(f, kFwColVersion, version);
      firmware.get_cell(f, kFwColFile, file);
      matched = true;
      firmware.get_cell(f, kFwColLogo, cell);
      if (std::strcmp(cell, logo) == 0) break;
    }
  });

  // The file is opened outside the firmware list's lock.
  char size_text[16] = "";
  if (matched) std::snprintf(size_text, sizeof size_text, "%d", gzf_file_size(file));
  devices.set_cell(row, kColGzfVer, version);
  devices.set_cell(row, kColGzFile, file);
  devices.set_cell(row, kColGzfLen, size_text);
  devices.set_check(row, gzf_compare_versions(ver, version) < 0);
}

void gzf_attach_match(DeviceTable& devices, const FirmwareList& list) {
  devices.set_match_hook([&list](ListRows& rows, int row) { gzf_match_device(list, rows, row); });
}

}  // namespace durori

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
using SizeText = std::array<char, 16>;

// The firmware row that the match picks for a device, or row -1.
struct Pick {
  int row = -1;
  char version[kCellBufferSize] = "";
  char file[kCellBufferSize] = "";
};

Pick pick_firmware(const ListRows& firmware, const MatchInputs& device) {
  Pick pick;
  char cell[kCellBufferSize];
  const int count = firmware.row_count();
  for (int f = 0; f < count; ++f) {
    firmware.get_cell(f, kFwColPcb, cell);
    if (std::strcmp(cell, device.pcb) != 0) continue;
    firmware.get_cell(f, kFwColRom, cell);
    if (std::strcmp(cell, device.rom) != 0) continue;
    firmware.get_cell(f, kFwColPn, cell);
    if (std::strcmp(cell, device.pn) != 0) continue;
    firmware.get_cell(f, kFwColVersion, pick.version);
    firmware.get_cell(f, kFwColFile, pick.file);
    pick.row = f;
    firmware.get_cell(f, kFwColLogo, cell);
    if (std::strcmp(cell, device.logo) == 0) break;
  }
  return pick;
}

// The cells the match writes for a pick, with the file's size text.
MatchCells match_cells(const Pick& pick, const MatchInputs& device, const char* length) {
  MatchCells cells;
  std::memcpy(cells.version, pick.version, sizeof cells.version);
  std::memcpy(cells.file, pick.file, sizeof cells.file);
  if (pick.row >= 0) std::snprintf(cells.length, sizeof cells.length, "%s", length);
  cells.checked = gzf_compare_versions(device.version, pick.version) < 0;
  return cells;
}

SizeText size_text_of(const char* file) {
  SizeText text;
  std::snprintf(text.data(), text.size(), "%d", gzf_file_size(file));
  return text;
}

// Outside the device table's lock: the match with the size of the file read now.
MatchCells prepare_match(const FirmwareList& list, const MatchInputs& device) {
  const Pick pick = list.table().locked([&](const ListRows& firmware) { return pick_firmware(firmware, device); });
  const SizeText size = pick.row >= 0 ? size_text_of(pick.file) : SizeText{};
  return match_cells(pick, device, size.data());
}

// Under the device table's lock, memory only: the match, with the prepared
// size when it names the prepared file, else the size noted at the last scan.
bool settle_match(const FirmwareList& list, const MatchInputs& device, const MatchCells& prepared, MatchCells* out) {
  char noted[kCellBufferSize] = "";
  const Pick pick = list.table().locked([&](const ListRows& firmware) {
    Pick p = pick_firmware(firmware, device);
    if (p.row >= 0) firmware.get_cell(p.row, kFwColLen, noted);
    return p;
  });
  const bool fits = pick.row < 0 || (prepared.length[0] != '\0' && std::strcmp(pick.file, prepared.file) == 0);
  *out = match_cells(pick, device, fits ? prepared.length : noted);
  return fits;
}

void delete_names(const std::vector<CellName>& names, const MoveToTrash& move_to_trash) {
  for (const CellName& name : names) gzf_delete(name.data(), move_to_trash);
}

// The "gzfile" cells (63 characters at most) of the rows that accept takes.
template <class Accept>
std::vector<CellName> file_names(const FirmwareList& list, Accept accept) {
  std::vector<CellName> names;
  list.table().locked([&](const ListRows& rows) {
    const int count = rows.row_count();
    for (int row = 0; row < count; ++row) {
      if (!accept(rows, row)) continue;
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
    // Only plain files inside the folder are listed (and served); a name
    // longer than a cell would be read back cut and name another file.
    if (std::strlen(name) > static_cast<size_t>(kCellReadMax)) {
      log_event("gzf: %s left out: the name is longer than %d characters\n", name, kCellReadMax);
      return;
    }
    if (gzf_file_refused(name)) {
      log_event("gzf: %s left out: not a plain file inside the firmware folder\n", name);
      return;
    }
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
  // The listed files' sizes, read before the device table's lock is taken.
  // Only this thread changes the list, so its rows stay as they are.
  std::vector<SizeText> sizes;
  for (const CellName& name : file_names(list, [](const ListRows&, int) { return true; })) {
    sizes.push_back(size_text_of(name.data()));
  }
  devices.list().locked([&](ListRows& rows) {
    list.table().locked([&](const ListRows& firmware) {
      const int count = rows.row_count();
      for (int row = 0; row < count; ++row) {
        const MatchInputs device = match_inputs_of_row(rows, row);
        const Pick pick = pick_firmware(firmware, device);
        const bool sized = pick.row >= 0 && static_cast<size_t>(pick.row) < sizes.size();
        file_match_cells(rows, row, match_cells(pick, device, sized ? sizes[static_cast<size_t>(pick.row)].data() : ""));
      }
    });
  });
}

void gzf_copy_in(const char* path, FirmwareList& list, DeviceTable& devices) {
  copy_into_folder(path);
  gzf_rescan(list, devices);
}

void gzf_delete(const char* name, const MoveToTrash& move_to_trash) {
  char path[kGzfPathMax];
  if (!gzf_path_of(name, path)) return;
  if (move_to_trash && move_to_trash(path)) return;
  remove_file(path);
}

void gzf_delete_this(const FirmwareList& list, const MoveToTrash& move_to_trash) {
  const int target = list.right_click_row();
  delete_names(file_names(list, [target](const ListRows&, int row) { return row == target; }), move_to_trash);
}

void gzf_delete_selected(const FirmwareList& list, const MoveToTrash& move_to_trash) {
  delete_names(file_names(list, [](const ListRows& rows, int row) { return rows.is_checked(row); }), move_to_trash);
}

void gzf_delete_all(const FirmwareList& list, const MoveToTrash& move_to_trash) {
  delete_names(file_names(list, [](const ListRows&, int) { return true; }), move_to_trash);
}

void gzf_attach_match(DeviceTable& devices, const FirmwareList& list) {
  DeviceMatch match;
  match.prepare = [&list](const MatchInputs& device) { return prepare_match(list, device); };
  match.settle = [&list](const MatchInputs& device, const MatchCells& prepared, MatchCells* out) {
    return settle_match(list, device, prepared, out);
  };
  devices.set_match(std::move(match));
}

}  // namespace durori

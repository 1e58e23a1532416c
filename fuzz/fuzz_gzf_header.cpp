// Fuzz target: the firmware header check and parse, on a head in memory and
// on the same bytes as a file of an otherwise empty firmware folder (read,
// listed by a rescan and matched against a device row).
//
// Input: the bytes of a firmware file (the head is its first 1020 bytes).
//
// Checked for every input:
//  - the head is valid exactly when its text (up to the first zero byte)
//    begins with "[PT-GZF]" and holds "\r\n\r\n" after the tag;
//  - each of the seven fields is the bytes after the first occurrence of its
//    key in any letter case, up to the first byte below 0x20, at most 16;
//    empty when the key does not occur;
//  - the file's head reads back as the first 1020 bytes, zero-terminated,
//    with the same verdict, and the file's size is its length;
//  - a rescan lists the file exactly when it is valid, with its name, size
//    and fields, logging into a log list that never exceeds 1024 rows;
//  - a device row with the file's pcb, rom and line is matched with it, and
//    ticked exactly when its version is lower than the file's.
#include "firmware/firmware_list.h"
#include "firmware/gzf_file.h"
#include "firmware/version_compare.h"
#include "fuzz_support.h"
#include "log/event_log.h"
#include "protocol/device_table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace durori {
namespace {

constexpr char kName[] = "fuzz.gzf";
constexpr char kDeviceVersion[] = "1.5";

struct Target {
  fuzz::FuzzFolder folder{false};
  FirmwareList firmware;
  DeviceTable devices;
  Target() { devices.list().add_row(); }
};

Target* target = nullptr;  // made by LLVMFuzzerInitialize

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string expected_field(std::string_view text, std::string_view key) {
  std::string folded(text);
  for (char& c : folded) c = lower(c);
  std::string folded_key(key);
  for (char& c : folded_key) c = lower(c);
  size_t at = folded.find(folded_key);
  if (at == std::string::npos) return {};
  std::string_view value = text.substr(at + key.size());
  size_t n = 0;
  while (n < value.size() && n < kGzfFieldMax && static_cast<unsigned char>(value[n]) >= 0x20) ++n;
  return std::string(value.substr(0, n));
}

void check_head(const char* head) {
  const std::string_view text(head);
  const bool valid = text.substr(0, 8) == "[PT-GZF]" && text.find("\r\n\r\n", 8) != std::string_view::npos;
  FUZZ_CHECK(gzf_is_valid(head) == valid);
  const GzfHeader h = gzf_parse_header(head);
  FUZZ_CHECK(h.version == expected_field(text, "version:"));
  FUZZ_CHECK(h.pcb == expected_field(text, "pcb:"));
  FUZZ_CHECK(h.rom == expected_field(text, "rom:"));
  FUZZ_CHECK(h.system == expected_field(text, "system:"));
  FUZZ_CHECK(h.logo == expected_field(text, "logo:"));
  FUZZ_CHECK(h.line == expected_field(text, "line:"));
  FUZZ_CHECK(h.crc32 == expected_field(text, "CRC32:"));
}

}  // namespace
}  // namespace durori

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static durori::Target made;
  durori::target = &made;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace durori;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t head_length = std::min<size_t>(size, kGzfHeadMax);

  // The head in memory.
  char memory_head[kGzfHeadBufferSize];
  std::memcpy(memory_head, data, head_length);
  memory_head[head_length] = '\0';
  check_head(memory_head);
  const bool valid = gzf_is_valid(memory_head);
  const GzfHeader header = gzf_parse_header(memory_head);

  // The same bytes as a file of the firmware folder.
  fuzz::FuzzFolder::write(firmware_folder() + kName, bytes);
  char file_head[kGzfHeadBufferSize];
  FUZZ_CHECK(gzf_read_head(kName, file_head) == static_cast<int>(head_length));
  FUZZ_CHECK(std::memcmp(file_head, memory_head, head_length + 1) == 0);
  FUZZ_CHECK(gzf_file_size(kName) == static_cast<int>(size));

  // Listed by a rescan and matched against a phone of the same hardware.
  target->devices.list().locked([&](ListRows& rows) {
    for (int c = 0; c < kDeviceColumnCount; ++c) rows.set_cell(0, c, "");
    rows.set_cell(0, kColVer, kDeviceVersion);
    rows.set_cell(0, kColPcb, header.pcb);
    rows.set_cell(0, kColRom, header.rom);
    rows.set_cell(0, kColPn, header.line);
    rows.set_check(0, false);
  });
  gzf_rescan(target->firmware, target->devices);
  FUZZ_CHECK(event_log().list().row_count() <= kListRowCap);

  const ListTable& list = target->firmware.table();
  FUZZ_CHECK(list.row_count() == (valid ? 1 : 0));
  const ListTable& devices = target->devices.list();
  if (valid) {
    FUZZ_CHECK(list.cell_text(0, kFwColFile) == kName);
    FUZZ_CHECK(list.cell_text(0, kFwColLen) == std::to_string(size));
    FUZZ_CHECK(list.cell_text(0, kFwColVersion) == header.version);
    FUZZ_CHECK(list.cell_text(0, kFwColPcb) == header.pcb);
    FUZZ_CHECK(list.cell_text(0, kFwColRom) == header.rom);
    FUZZ_CHECK(list.cell_text(0, kFwColSys) == header.system);
    FUZZ_CHECK(list.cell_text(0, kFwColLogo) == header.logo);
    FUZZ_CHECK(list.cell_text(0, kFwColPn) == header.line);
    FUZZ_CHECK(list.cell_text(0, kFwColCrc32) == header.crc32);

    FUZZ_CHECK(devices.cell_text(0, kColGzFile) == kName);
    FUZZ_CHECK(devices.cell_text(0, kColGzfVer) == header.version);
    FUZZ_CHECK(devices.cell_text(0, kColGzfLen) == std::to_string(size));
    FUZZ_CHECK(devices.is_checked(0) == (gzf_compare_versions(kDeviceVersion, header.version) < 0));
  } else {
    FUZZ_CHECK(devices.cell_text(0, kColGzFile).empty());
    FUZZ_CHECK(devices.cell_text(0, kColGzfVer).empty() && devices.cell_text(0, kColGzfLen).empty());
    FUZZ_CHECK(!devices.is_checked(0));
  }
  return 0;
}

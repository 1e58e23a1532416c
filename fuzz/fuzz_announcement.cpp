// Fuzz target: device announcements applied to the device table, with the
// firmware match against the fuzz firmware folder.
//
// Input: one or more announcement bodies (the text after "[broadcast]"),
// separated by zero bytes; a received datagram's text ends at its first zero
// byte, so each piece is what one datagram hands to the handler. Each input
// starts from the same table: three phones (one without a MAC) and, for an
// input of several bodies, silent phones above them filling the table to
// three rows short of the 1024-row cap, so a few new MACs push rows out.
//
// Checked for every body:
//  - the record holds exactly the fields the body carries: the text is cut
//    into pieces at every ';', a piece that begins with a key is that field,
//    the last such piece wins, its value stops at the first byte below 0x20
//    and is cut at the key's limit;
//  - the phone's row is the one found by its MAC (or a new last row), the
//    table never exceeds 1024 rows, the cells of the fields present hold
//    their values and every other announcement cell kept its old text;
//  - the match: a file is named only when one of the folder's valid files
//    agrees with the row on pcb, rom and pn (with the logo too whenever such
//    a file exists), its version and size are those of the file, and the row
//    is ticked exactly when the phone's version is lower;
//  - the statistics countdown is 5, the totals count the rows, and applying
//    the same body again changes nothing.
#include "firmware/firmware_list.h"
#include "firmware/version_compare.h"
#include "fuzz_support.h"
#include "protocol/device_record.h"
#include "protocol/device_table.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace durori {
namespace {

using fuzz::FuzzFolder;

// Rows a table of several announcements starts with: three short of the cap.
constexpr int kFullBaseRows = kListRowCap - 3;
constexpr size_t kBodyMax = 1536 - (sizeof "[broadcast]" - 1);
constexpr size_t kMaxBodies = 8;

const char* const kBasePhones[] = {
    ("tc=1;ip=192.168.1.20;webport=80;mask=255.255.255.0;gate=192.168.1.1;mac=001122334455;host=desk-101;"
     "model=T100;version=1.9.0;pcb=V10;rom=R2;logo=L1;phone=2;type=SIP;uname=101;svr=sip.lan;reg=1;tON=3600;"),
    "ip=192.168.1.21;mac=AABBCCDDEEFF;model=T200;version=3.1;pcb=V20;rom=R1;logo=L1;phone=1;",
    "ip=192.168.1.22;model=T100;version=1.0;pcb=V10;rom=R2;logo=L9;phone=2;",  // no MAC
};

struct Target {
  FuzzFolder folder{true};
  FirmwareList firmware;
  DeviceTable devices;

  Target() {
    gzf_rescan(firmware, devices);
    int valid = 0;
    for (const fuzz::FirmwareFile& f : fuzz::firmware_files()) valid += f.valid;
    FUZZ_CHECK(firmware.table().row_count() == valid);
    gzf_attach_match(devices, firmware);
  }

  // The table an input starts from: the three phones alone, or (for inputs
  // of several announcements) below rows of silent phones that fill the
  // table to three rows short of its cap.
  void reset(bool near_cap) {
    devices.clear();
    if (near_cap) {
      devices.list().locked([](ListRows& rows) {
        char mac[16];
        for (int i = 0; i < kFullBaseRows - 3; ++i) {
          int row = rows.add_row();
          std::snprintf(mac, sizeof mac, "B%011d", i);
          rows.set_cell(row, kColMac, mac);
        }
      });
    }
    for (const char* phone : kBasePhones) devices.handle_announcement(phone);
    FUZZ_CHECK(devices.list().row_count() == (near_cap ? kFullBaseRows : 3));
  }
};

Target* target = nullptr;  // made by LLVMFuzzerInitialize

struct ExpectedField {
  bool present = false;
  std::string text;
};

// The fields of a body by the piece rule (see the top of the file).
std::vector<ExpectedField> expected_fields(std::string_view body) {
  std::vector<ExpectedField> out(kAnnouncementKeyCount);
  size_t start = 0;
  for (;;) {
    size_t semicolon = body.find(';', start);
    std::string_view piece = body.substr(start, semicolon == std::string_view::npos ? std::string_view::npos
                                                                                     : semicolon - start);
    for (size_t i = 0; i < kAnnouncementKeyCount; ++i) {
      std::string_view key = kAnnouncementKeys[i].key;
      if (piece.substr(0, key.size()) != key) continue;
      std::string_view value = piece.substr(key.size());
      size_t n = 0;
      while (n < value.size() && n < kAnnouncementKeys[i].limit && static_cast<unsigned char>(value[n]) >= 0x20) ++n;
      out[i].present = true;
      out[i].text = std::string(value.substr(0, n));
      break;
    }
    if (semicolon == std::string_view::npos) break;
    start = semicolon + 1;
  }
  return out;
}

void check_match(const std::vector<std::string>& cells, bool checked) {
  const std::string& file = cells[kColGzFile];
  bool agree_any = false;
  bool agree_with_logo = false;
  for (const fuzz::FirmwareFile& f : fuzz::firmware_files()) {
    if (!f.valid || f.pcb != cells[kColPcb] || f.rom != cells[kColRom] || f.line != cells[kColPn]) continue;
    agree_any = true;
    agree_with_logo = agree_with_logo || f.logo == cells[kColLogo];
  }
  if (file.empty()) {
    FUZZ_CHECK(!agree_any);
    FUZZ_CHECK(cells[kColGzfVer].empty() && cells[kColGzfLen].empty());
    FUZZ_CHECK(checked == (gzf_compare_versions(cells[kColVer].c_str(), "") < 0));
    return;
  }
  const fuzz::FirmwareFile* f = fuzz::find_firmware_file(file);
  FUZZ_CHECK(f != nullptr && f->valid);
  FUZZ_CHECK(f->pcb == cells[kColPcb] && f->rom == cells[kColRom] && f->line == cells[kColPn]);
  if (agree_with_logo) FUZZ_CHECK(f->logo == cells[kColLogo]);
  FUZZ_CHECK(cells[kColGzfVer] == f->version);
  FUZZ_CHECK(cells[kColGzfLen] == std::to_string(f->bytes.size()));
  FUZZ_CHECK(checked == (gzf_compare_versions(cells[kColVer].c_str(), f->version.c_str()) < 0));
}

struct RowState {
  int rows = 0;
  int index = -1;
  std::vector<std::string> cells;
  bool checked = false;
};

// The table's row count and the phone's row: found by MAC (a linear scan),
// or, when `known` is given, read at that index after checking its MAC.
RowState row_state(const std::string& mac, int known = -1) {
  return target->devices.list().locked([&](const ListRows& rows) {
    RowState s;
    s.rows = rows.row_count();
    if (known >= 0) {
      FUZZ_CHECK(known < s.rows && rows.cell(known, kColMac) == mac);
      s.index = known;
    } else {
      s.index = find_device_row(rows, mac);
    }
    if (s.index >= 0) {
      s.cells = fuzz::row_cells(rows, s.index);
      s.checked = rows.is_checked(s.index);
    }
    return s;
  });
}

void apply(std::string_view body_view) {
  const std::string body(body_view);
  DeviceRecord record;
  parse_announcement(body.c_str(), &record);
  const std::vector<ExpectedField> expected = expected_fields(body);
  for (size_t i = 0; i < kAnnouncementKeyCount; ++i) {
    AnnouncementCell cell = announcement_cell(record, i);
    FUZZ_CHECK(cell.present == expected[i].present);
    FUZZ_CHECK(cell.text == expected[i].text);
    FUZZ_CHECK(cell.column == kAnnouncementKeys[i].column);
  }
  const std::string mac = record.mac.present ? record.mac.text : "";

  // Where the row must be afterwards: where it was, or appended as the last
  // row (after row 0 went at the cap). No row above it can hold the MAC:
  // none did before, and rows only go from the top.
  const RowState before = row_state(mac);
  const int expected_rows = before.index >= 0 ? before.rows : std::min(before.rows + 1, kListRowCap);
  const int expected_index = before.index >= 0 ? before.index : expected_rows - 1;
  target->devices.statistics_countdown().store(0);
  target->devices.handle_announcement(body.c_str());
  const RowState after = row_state(mac, expected_index);
  FUZZ_CHECK(after.rows == expected_rows);
  FUZZ_CHECK(after.rows <= kListRowCap);
  for (size_t i = 0; i < kAnnouncementKeyCount; ++i) {
    const int column = kAnnouncementKeys[i].column;
    const std::string& now = after.cells[static_cast<size_t>(column)];
    if (expected[i].present) {
      FUZZ_CHECK(now == expected[i].text);
    } else if (before.index >= 0) {
      FUZZ_CHECK(now == before.cells[static_cast<size_t>(column)]);
    } else {
      FUZZ_CHECK(now.empty());
    }
  }
  for (int column : {kColCheck, kColNotify, kColTseq, kColRseq, kColTudf, kColSudf}) {
    const std::string old = before.index >= 0 ? before.cells[static_cast<size_t>(column)] : std::string();
    FUZZ_CHECK(after.cells[static_cast<size_t>(column)] == old);
  }
  check_match(after.cells, after.checked);
  FUZZ_CHECK(target->devices.statistics_countdown().load() == kStatisticsCountdownStart);

  // The same announcement again changes nothing.
  target->devices.handle_announcement(body.c_str());
  const RowState again = row_state(mac, after.index);
  FUZZ_CHECK(again.rows == after.rows && again.index == after.index);
  FUZZ_CHECK(again.cells == after.cells && again.checked == after.checked);
}

}  // namespace
}  // namespace durori

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static durori::Target made;  // removed with its folder when the process ends
  durori::target = &made;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace durori;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> bodies;
  for (size_t start = 0; bodies.size() < kMaxBodies;) {
    size_t zero = input.find('\0', start);
    std::string_view body = input.substr(start, zero == std::string_view::npos ? std::string_view::npos : zero - start);
    bodies.push_back(body.substr(0, kBodyMax));
    if (zero == std::string_view::npos) break;
    start = zero + 1;
  }
  target->reset(bodies.size() > 1);
  for (std::string_view body : bodies) apply(body);
  DeviceTotals totals = target->devices.compute_totals();
  FUZZ_CHECK(totals.total_text == "Total:" + std::to_string(target->devices.list().row_count()));
  FUZZ_CHECK(totals.tally_text.empty() || totals.tally_text.back() == ' ');
  return 0;
}

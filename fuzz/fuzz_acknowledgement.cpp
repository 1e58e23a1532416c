// Fuzz target: the acknowledgement handler on whole received datagrams.
//
// Input: the bytes of one datagram (at most 1536), made a zero-terminated
// text as the receive loop does; the handler sees the text up to the first
// zero byte. The table holds a few phones whose MACs are 12, 14, 15 and 16
// characters long, two that differ only in letter case, and the row of a
// phone that announced itself without a MAC.
//
// Checked for every input:
//  - rows are never added or removed, and only the "notify" and "rseq" cells
//    of at most one row change; the row without a MAC never changes;
//  - a row changes only when the text holds "mac=" and "seq="; it is then the
//    first row whose MAC equals the value after the first "mac=" (up to ';'
//    or a byte below 0x20, cut at 15 characters, at least 12 long);
//  - "rseq" is the number after the first "seq=" (blanks, a sign, digits;
//    clamped to 32 bits) as "%d" writes it, "notify" is the value
//    after the first "msg=" (cut at 127) or empty without one;
//  - handling the same datagram again changes nothing.
#include "fuzz_support.h"
#include "protocol/device_table.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace durori {
namespace {

constexpr size_t kDatagramMax = 1536;
constexpr char kUnset[] = "unset";

const char* const kPhones[] = {
    "ip=10.0.0.1;mac=001122334455;model=T100;version=1.9.0;",
    "ip=10.0.0.2;mac=00112233445566;model=T100;",
    "ip=10.0.0.3;mac=001122334455667;model=T200;",
    "ip=10.0.0.4;mac=0011223344556677;model=T200;",  // 16: out of an acknowledgement's reach
    "ip=10.0.0.5;mac=AABBCCDDEEFF;model=T100;",
    "ip=10.0.0.6;mac=aabbccddeeff;model=T100;",
    "ip=10.0.0.7;mac=00-11-22-33-44-55;",  // cut to 16 characters
    "ip=10.0.0.9;model=T100;",             // no MAC
};

struct Target {
  fuzz::FuzzFolder folder{false};
  DeviceTable devices;
  Target() {
    for (const char* phone : kPhones) devices.handle_announcement(phone);
  }
};

Target* target = nullptr;  // made by LLVMFuzzerInitialize

using Snapshot = fuzz::TableSnapshot;
Snapshot snapshot() { return fuzz::table_snapshot(target->devices.list()); }

using fuzz::search_value;

}  // namespace
}  // namespace durori

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static durori::Target made;
  durori::target = &made;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace durori;
  if (size > kDatagramMax) return 0;  // the receive loop drops these whole
  char text[kDatagramMax + 1];
  std::memcpy(text, data, size);
  text[size] = '\0';
  const std::string_view seen(text);  // up to the first zero byte

  target->devices.list().locked([](ListRows& rows) {
    for (int r = 0; r < rows.row_count(); ++r) {
      rows.set_cell(r, kColNotify, kUnset);
      rows.set_cell(r, kColRseq, kUnset);
    }
  });
  const Snapshot before = snapshot();
  target->devices.handle_acknowledgement(text);
  const Snapshot after = snapshot();

  FUZZ_CHECK(after.size() == before.size());
  int changed_row = -1;
  for (size_t r = 0; r < after.size(); ++r) {
    for (int c = 0; c < kDeviceColumnCount; ++c) {
      if (c == kColNotify || c == kColRseq) continue;
      FUZZ_CHECK(after[r][static_cast<size_t>(c)] == before[r][static_cast<size_t>(c)]);
    }
    if (after[r] != before[r]) {
      FUZZ_CHECK(changed_row < 0);
      changed_row = static_cast<int>(r);
    }
  }

  std::string mac;
  std::string seq_ignored;
  const bool has_mac = search_value(seen, "mac=", 15, &mac);
  const bool has_seq = search_value(seen, "seq=", 0, &seq_ignored);
  int expected_row = -1;
  if (has_mac && has_seq && mac.size() >= 12) {
    for (size_t r = 0; r < before.size(); ++r) {
      if (before[r][kColMac] == mac) {
        expected_row = static_cast<int>(r);
        break;
      }
    }
  }
  if (expected_row < 0) {
    FUZZ_CHECK(changed_row < 0);
  } else {
    // The row is written even when both cells keep their texts.
    const std::vector<std::string>& row = after[static_cast<size_t>(expected_row)];
    FUZZ_CHECK(changed_row == expected_row);  // "rseq" was "unset" before
    FUZZ_CHECK(fuzz::is_decimal_int_text(row[kColRseq]));
    FUZZ_CHECK(row[kColRseq] == std::to_string(fuzz::number_after(seen, "seq=")));
    std::string msg;
    if (!search_value(seen, "msg=", 127, &msg)) msg.clear();
    FUZZ_CHECK(row[kColNotify] == msg);
    FUZZ_CHECK(row[kColMac].size() >= 12 && row[kColMac].size() <= 15);
  }
  FUZZ_CHECK(after.back()[kColMac].empty());
  FUZZ_CHECK(after.back()[kColNotify] == kUnset && after.back()[kColRseq] == kUnset);

  target->devices.handle_acknowledgement(text);
  FUZZ_CHECK(snapshot() == after);
  return 0;
}

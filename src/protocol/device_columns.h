// The device list's columns: their indices, their titles (which are also the
// INI keys of their widths under [StatusListView]) and default widths, and
// the rule that hides the debug-only columns outside debug mode by default.
#pragma once

#include "base/column_table.h"

namespace durori {

// Device-list columns.
enum DeviceColumn : int {
  kColCheck = 0,
  kColModel = 1,
  kColVer = 2,
  kColHost = 3,
  kColType = 4,
  kColIpAddr = 5,
  kColWebPort = 6,
  kColMask = 7,
  kColGate = 8,
  kColMac = 9,
  kColGzfVer = 10,
  kColGzFile = 11,
  kColGzfLen = 12,
  kColNotify = 13,
  kColOnTime = 14,
  kColUname = 15,
  kColServer = 16,
  kColReg = 17,
  kColTc = 18,
  kColPcb = 19,
  kColRom = 20,
  kColLogo = 21,
  kColPn = 22,
  kColTseq = 23,
  kColRseq = 24,
  kColTudf = 25,
  kColSudf = 26,
  kDeviceColumnCount = 27,
};

inline constexpr char kDeviceListSection[] = "StatusListView";

ColumnTable device_list_columns();

// Device-list columns 19 to 26 are shown only in debug mode: outside it
// their default widths become 0, so that they stay hidden unless the INI
// file holds a width above 0 for them (one the user gave them through the
// header's column menu). Apply it before the widths are read.
constexpr int kFirstDebugColumn = 19;
constexpr int kLastDebugColumn = 26;
void hide_debug_columns(ColumnTable& device_columns, bool debug_mode);

}  // namespace durori

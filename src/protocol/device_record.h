// DeviceRecord: the fields of one device announcement, each a present flag
// and a fixed zero-terminated text, filled from the announcement body by
// positional reading. Also the announcement's key order with each key's
// limit and device-list column, so the device table can set the cells of
// the present fields in that order.
//
// A record is a plain value owned by its caller; the functions keep no state.
#pragma once

#include <cstddef>

namespace durori {

template <size_t MaxChars>
struct RecordField {
  static constexpr size_t kMaxChars = MaxChars;
  bool present = false;
  char text[MaxChars + 1] = {};
};

// Fields in record order; the number is the field's maximum length.
struct DeviceRecord {
  RecordField<16> mac;
  RecordField<12> tc;
  RecordField<15> type;
  RecordField<16> ip;
  RecordField<6> webport;
  RecordField<16> mask;
  RecordField<16> gate;
  RecordField<32> host;
  RecordField<16> model;
  RecordField<16> version;
  RecordField<4> pcb;
  RecordField<4> rom;
  RecordField<4> logo;
  RecordField<4> phone;
  RecordField<31> uname;
  RecordField<63> svr;
  RecordField<4> reg;
  RecordField<8> tON;
};

// One key of the announcement, in the order the keys are tested.
struct AnnouncementKey {
  const char* key;  // with its '='
  size_t limit;     // characters kept
  int column;       // device-list column the value goes to
};

inline constexpr size_t kAnnouncementKeyCount = 18;
inline constexpr AnnouncementKey kAnnouncementKeys[kAnnouncementKeyCount] = {
    {"tc=", 12, 18},     {"ip=", 16, 5},      {"webport=", 6, 6}, {"mask=", 16, 7},  {"gate=", 16, 8},
    {"mac=", 16, 9},     {"host=", 32, 3},    {"model=", 16, 1},  {"version=", 16, 2}, {"pcb=", 4, 19},
    {"rom=", 4, 20},     {"logo=", 4, 21},    {"phone=", 4, 22},  {"type=", 15, 4},  {"uname=", 31, 15},
    {"svr=", 63, 16},    {"reg=", 4, 17},     {"tON=", 8, 14},
};

// Clears *out and fills it from an announcement body (the text after the
// "[broadcast]" tag) by positional reading with the keys above. Fields that
// do not occur stay absent and empty.
void parse_announcement(const char* body, DeviceRecord* out);

// The field of the record that belongs to kAnnouncementKeys[key_index].
struct AnnouncementCell {
  bool present;
  const char* text;
  int column;
};
AnnouncementCell announcement_cell(const DeviceRecord& record, size_t key_index);

// Calls visit(const AnnouncementCell&) for every field, in key order.
template <typename Visit>
void for_each_announcement_cell(const DeviceRecord& record, Visit&& visit) {
  for (size_t i = 0; i < kAnnouncementKeyCount; ++i) visit(announcement_cell(record, i));
}

}  // namespace durori

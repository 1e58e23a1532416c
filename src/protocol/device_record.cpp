/*
 * Maps each announcement key index to its DeviceRecord field through one switch, so parsing and
 * cell lookup share a single order. parse_announcement points the positional reader straight at
 * each field's text buffer and then copies the present flags back. announcement_cell pairs a field
 * with its list column for the device table. A compile-time check ties every key's limit to its
 * field's size.
 */
#include "protocol/device_record.h"

#include <array>
#include <type_traits>

#include "protocol/message.h"

namespace durori {
namespace {

// Calls use(field) with the record field that belongs to key index i.
template <typename Record, typename Use>
constexpr auto with_field(Record& record, size_t i, Use&& use) {
  // The cases follow the kAnnouncementKeys order (tc, ip, webport, ...), not DeviceRecord's
  // declaration order. Index 17 and every larger index fall to tON.
  switch (i) {
    case 0: return use(record.tc);
    case 1: return use(record.ip);
    case 2: return use(record.webport);
    case 3: return use(record.mask);
    case 4: return use(record.gate);
    case 5: return use(record.mac);
    case 6: return use(record.host);
    case 7: return use(record.model);
    case 8: return use(record.version);
    case 9: return use(record.pcb);
    case 10: return use(record.rom);
    case 11: return use(record.logo);
    case 12: return use(record.phone);
    case 13: return use(record.type);
    case 14: return use(record.uname);
    case 15: return use(record.svr);
    case 16: return use(record.reg);
    default: return use(record.tON);
  }
}

// Each key's limit must equal the field's kMaxChars, because text holds kMaxChars characters plus
// a terminator; for example svr= has limit 63 and its field is RecordField<63>.
constexpr bool key_limits_fit_fields() {
  DeviceRecord record{};
  for (size_t i = 0; i < kAnnouncementKeyCount; ++i) {
    const size_t max_chars =
        with_field(record, i, [](auto& field) { return std::remove_reference_t<decltype(field)>::kMaxChars; });
    if (max_chars != kAnnouncementKeys[i].limit) return false;
  }
  return true;
}
static_assert(key_limits_fit_fields(), "each announcement key's limit must equal its field's size");

constexpr std::array<PositionalKey, kAnnouncementKeyCount> announcement_keys() {
  std::array<PositionalKey, kAnnouncementKeyCount> keys{};
  for (size_t i = 0; i < kAnnouncementKeyCount; ++i) keys[i] = {kAnnouncementKeys[i].key, kAnnouncementKeys[i].limit};
  return keys;
}

}  // namespace

void parse_announcement(const char* body, DeviceRecord* out) {
  // Prepared once (every announcement comes through here).
  static constexpr std::array<PositionalKey, kAnnouncementKeyCount> kKeys = announcement_keys();
  // Built on the first call only; C++ makes this static initialisation thread-safe.
  static const PositionalKeyIndex index(kKeys.data(), kKeys.size());
  *out = DeviceRecord{};
  bool present[kAnnouncementKeyCount] = {};
  char* values[kAnnouncementKeyCount];
  for (size_t i = 0; i < kAnnouncementKeyCount; ++i) {
    // values[i] aliases the field's own buffer, so the reader fills *out in place. Because *out
    // was just cleared, keys that never occur keep empty text.
    values[i] = with_field(*out, i, [](auto& field) { return field.text; });
  }
  read_fields_positional(body, index, present, values);
  for (size_t i = 0; i < kAnnouncementKeyCount; ++i) {
    with_field(*out, i, [&](auto& field) { field.present = present[i]; });
  }
}

AnnouncementCell announcement_cell(const DeviceRecord& record, size_t key_index) {
  // An out-of-range index gives an absent cell with empty text and column -1.
  if (key_index >= kAnnouncementKeyCount) return {false, "", -1};
  return with_field(record, key_index, [&](const auto& field) {
    return AnnouncementCell{field.present, field.text, kAnnouncementKeys[key_index].column};
  });
}

}  // namespace durori

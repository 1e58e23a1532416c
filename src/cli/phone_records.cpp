/*
 * Turns the device list's rows into output records and names the card each phone was heard on. One
 * table, kFieldColumns, gives both the order of the keys in scan_keys() and the columns
 * phone_records() reads. So a field added to the table appears in both, with the four extra keys
 * always last.
 */
#include "cli/phone_records.h"

#include "protocol/device_columns.h"

#include <utility>

namespace durori::cli {
namespace {

// Announcement fields and the device-list column each is filed in.
const std::pair<const char*, int> kFieldColumns[] = {
    {"mac", kColMac},       {"tc", kColTc},       {"type", kColType},     {"ip", kColIpAddr},
    {"webport", kColWebPort}, {"mask", kColMask},   {"gate", kColGate},     {"host", kColHost},
    {"model", kColModel},   {"version", kColVer}, {"pcb", kColPcb},       {"rom", kColRom},
    {"logo", kColLogo},     {"phone", kColPn},    {"uname", kColUname},   {"svr", kColServer},
    {"reg", kColReg},       {"tON", kColOnTime},
};

}  // namespace

const std::vector<std::string>& scan_keys() {
  // Built once on first call from the same table that phone_records() walks.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (const auto& [field, column] : kFieldColumns) k.emplace_back(field);
    // The same four keys phone_records() adds after the announcement fields, in the same order.
    for (const char* extra : {"firmware_file", "firmware_version", "outdated", "card"}) k.emplace_back(extra);
    return k;
  }();
  return keys;
}

const std::vector<std::string>& scan_table_keys() {
  static const std::vector<std::string> keys = {"mac",     "ip",           "host",     "model",
                                                "version", "firmware_version", "outdated", "card"};
  return keys;
}

std::string card_name_of(Runtime& runtime, const std::string& mac) {
  const unsigned index = runtime.endpoint().phone_cards.card_of(mac);
  // Index 0 means no card is known for the MAC.
  if (index == 0) return {};
  // Searches a snapshot of the cards by index. The result is "" when the card is no longer among
  // them.
  for (const CardView& view : runtime.endpoint().cards.snapshot()) {
    if (view.card.index == index) return view.card.name;
  }
  return {};
}

std::vector<Record> phone_records(Runtime& runtime) {
  std::vector<Record> records;
  // The rows are read while the list is locked. The card names are looked up only after the
  // callback returns, so the card tables are read without the list lock held.
  runtime.devices().list().locked([&](const ListRows& rows) {
    for (int row = 0; row < rows.row_count(); ++row) {
      Record record = Record::object();
      for (const auto& [field, column] : kFieldColumns) record[field] = std::string(rows.cell(row, column));
      record["firmware_file"] = std::string(rows.cell(row, kColGzFile));
      record["firmware_version"] = std::string(rows.cell(row, kColGzfVer));
      // The row's checked flag becomes the boolean "outdated" field.
      record["outdated"] = rows.is_checked(row);
      records.push_back(std::move(record));
    }
  });
  for (Record& record : records) record["card"] = card_name_of(runtime, record["mac"].get<std::string>());
  return records;
}

}  // namespace durori::cli

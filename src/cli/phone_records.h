// The phones of the device list as records for the command line's output:
// every announcement field under its own key ("" when absent), the matched
// firmware file and version, whether the phone runs older firmware, and the
// card it was heard on. Reads the tables under their locks; call from the
// thread that drives the Runtime.
#pragma once

#include "cli/result_table.h"
#include "engine/runtime.h"

#include <string>
#include <vector>

namespace durori::cli {

// The keys of a scan record, in order.
const std::vector<std::string>& scan_keys();
// The columns a table shows of a scan (the rest is in JSON and CSV).
const std::vector<std::string>& scan_table_keys();

std::vector<Record> phone_records(Runtime& runtime);

// The name of the card a phone was last heard on; "" when unknown.
std::string card_name_of(Runtime& runtime, const std::string& mac);

}  // namespace durori::cli

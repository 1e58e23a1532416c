// The command-line program's results: one record per phone or card, its
// fields in a fixed order, written as JSON (an array of objects), as CSV
// (a header row with the field names, RFC 4180 quoting, CRLF line ends,
// true/false for yes/no fields) or as a table for people (aligned columns).
// Records are nlohmann ordered JSON objects whose values are strings or
// booleans. Phones send what they like, so every writer makes their text
// safe for its reader: the table through the terminal escaper, CSV through
// the exports' one spreadsheet-safe cell writer (base/text_table.h), JSON
// with control and bidirectional characters as \u escapes
// (base/terminal_text.h). Pure formatting; no state.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace durori::cli {

using Record = nlohmann::ordered_json;

enum class OutputFormat { kTable, kJson, kCsv, kJsonLines };

// One record as a line of JSON Lines: an object on one line, its fields in
// the order of `keys`, text escaped as in JSON, ended by '\n'.
std::string json_line(const Record& record, const std::vector<std::string>& keys);

// `keys` gives the fields and their order (also when there is no record).
// JSON Lines: one json_line() per record, nothing when there is none.
std::string format_records(const std::vector<Record>& records, const std::vector<std::string>& keys,
                           OutputFormat format);

}  // namespace durori::cli

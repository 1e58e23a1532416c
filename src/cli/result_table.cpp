/*
 * Writes records as a table, CSV, JSON or JSON Lines, with the fields and their order taken from
 * `keys`. Every writer reads a value through the same rules: an absent key and null give "",
 * booleans give true or false, and strings are used as they are. Table cells pass the terminal
 * escaper before they are measured, so the column widths match the printed text.
 */
#include "cli/result_table.h"

#include "base/terminal_text.h"
#include "base/text_table.h"

#include <algorithm>

namespace durori::cli {
namespace {

std::string text_of(const Record& record, const std::string& key) {
  if (!record.contains(key)) return {};
  const Record& value = record[key];
  // Booleans are checked first so they print as true or false, never as 1 or 0.
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  // Any other kind of value is written as its JSON dump text.
  return value.dump();
}

// Bytes of UTF-8 text that start a character: the width of a column.
size_t display_width(const std::string& text) {
  // UTF-8 continuation bytes (10xxxxxx) are not counted; "é", two bytes, counts as one.
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string as_table(const std::vector<Record>& records, const std::vector<std::string>& keys) {
  std::vector<size_t> widths;
  for (const std::string& key : keys) widths.push_back(display_width(key));
  for (const Record& record : records) {
    for (size_t i = 0; i < keys.size(); ++i) {
      // Widths are measured on the escaped text, because that is what the table prints.
      widths[i] = std::max(widths[i], display_width(terminal_safe(text_of(record, keys[i]))));
    }
  }
  auto line = [&](auto cell_of) {
    std::string out;
    for (size_t i = 0; i < keys.size(); ++i) {
      const std::string cell = cell_of(i);
      out += cell;
      // Two spaces follow the widest cell. A 2-character cell in a 5-wide column gets 5. The last
      // column gets no padding, so lines end without trailing blanks.
      if (i + 1 < keys.size()) out += std::string(widths[i] - display_width(cell) + 2, ' ');
    }
    return out + "\n";
  };
  std::string out = line([&](size_t i) { return terminal_safe(keys[i]); });
  for (const Record& record : records) out += line([&](size_t i) { return terminal_safe(text_of(record, keys[i])); });
  return out;
}

std::string as_csv(const std::vector<Record>& records, const std::vector<std::string>& keys) {
  TextRows rows;
  rows.reserve(records.size() + 1);
  // The header row holds the key names; csv_text does the quoting and line ends of all rows.
  rows.push_back(keys);
  for (const Record& record : records) {
    std::vector<std::string> cells;
    cells.reserve(keys.size());
    for (const std::string& key : keys) cells.push_back(text_of(record, key));
    rows.push_back(std::move(cells));
  }
  return csv_text(rows);
}

// As nlohmann's dump with an indent of 2 would write it, but with the text
// escaped by json_string(): exact, and free of raw control characters.
std::string json_value(const Record& value) {
  if (value.is_string()) return json_string(value.get<std::string>());
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  // Null is written as "", the same as an absent key.
  if (value.is_null()) return json_string("");
  // Any value that is not a string or boolean is written as a JSON string holding its dump text.
  return json_string(value.dump());
}

std::string as_json(const std::vector<Record>& records, const std::vector<std::string>& keys) {
  // No records still gives a valid JSON document.
  if (records.empty()) return "[]\n";
  std::string out = "[\n";
  for (size_t r = 0; r < records.size(); ++r) {
    out += "  {\n";
    for (size_t i = 0; i < keys.size(); ++i) {
      out += "    ";
      append_json_string(out, keys[i]);
      out += ": ";
      // A key missing from a record is written as "", so every object has every key.
      out += records[r].contains(keys[i]) ? json_value(records[r][keys[i]]) : json_string("");
      out += i + 1 < keys.size() ? ",\n" : "\n";
    }
    out += r + 1 < records.size() ? "  },\n" : "  }\n";
  }
  return out + "]\n";
}

}  // namespace

std::string json_line(const Record& record, const std::vector<std::string>& keys) {
  std::string out = "{";
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += ", ";
    append_json_string(out, keys[i]);
    out += ": ";
    out += record.contains(keys[i]) ? json_value(record[keys[i]]) : json_string("");
  }
  return out + "}\n";
}

std::string format_records(const std::vector<Record>& records, const std::vector<std::string>& keys,
                           OutputFormat format) {
  switch (format) {
    case OutputFormat::kJson: return as_json(records, keys);
    case OutputFormat::kCsv: return as_csv(records, keys);
    case OutputFormat::kJsonLines: {
      std::string out;
      for (const Record& record : records) out += json_line(record, keys);
      return out;
    }
    // Table is the default, and any value outside the cases also falls to as_table().
    case OutputFormat::kTable: break;
  }
  return as_table(records, keys);
}

}  // namespace durori::cli

#include "cli/result_table.h"

#include <algorithm>

namespace durori::cli {
namespace {

std::string text_of(const Record& record, const std::string& key) {
  if (!record.contains(key)) return {};
  const Record& value = record[key];
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return value.dump();
}

// Bytes of UTF-8 text that start a character: the width of a column.
size_t display_width(const std::string& text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string as_table(const std::vector<Record>& records, const std::vector<std::string>& keys) {
  std::vector<size_t> widths;
  for (const std::string& key : keys) widths.push_back(display_width(key));
  for (const Record& record : records) {
    for (size_t i = 0; i < keys.size(); ++i) widths[i] = std::max(widths[i], display_width(text_of(record, keys[i])));
  }
  auto line = [&](auto cell_of) {
    std::string out;
    for (size_t i = 0; i < keys.size(); ++i) {
      const std::string cell = cell_of(i);
      out += cell;
      if (i + 1 < keys.size()) out += std::string(widths[i] - display_width(cell) + 2, ' ');
    }
    return out + "\n";
  };
  std::string out = line([&](size_t i) { return keys[i]; });
  for (const Record& record : records) out += line([&](size_t i) { return text_of(record, keys[i]); });
  return out;
}

std::string as_csv(const std::vector<Record>& records, const std::vector<std::string>& keys) {
  std::string out;
  auto row = [&](auto cell_of) {
    for (size_t i = 0; i < keys.size(); ++i) {
      if (i > 0) out += ',';
      out += csv_field(cell_of(i));
    }
    out += "\r\n";
  };
  row([&](size_t i) { return keys[i]; });
  for (const Record& record : records) row([&](size_t i) { return text_of(record, keys[i]); });
  return out;
}

std::string as_json(const std::vector<Record>& records, const std::vector<std::string>& keys) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const Record& record : records) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const std::string& key : keys) object[key] = record.contains(key) ? record[key] : Record("");
    array.push_back(std::move(object));
  }
  // Bytes that are not UTF-8 (phones send what they like) are replaced.
  return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string format_records(const std::vector<Record>& records, const std::vector<std::string>& keys,
                           OutputFormat format) {
  switch (format) {
    case OutputFormat::kJson: return as_json(records, keys);
    case OutputFormat::kCsv: return as_csv(records, keys);
    case OutputFormat::kTable: break;
  }
  return as_table(records, keys);
}

}  // namespace durori::cli

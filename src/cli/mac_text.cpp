/*
 * Turns MAC text typed by a user into a comparison key, checks whether an argument can name a
 * phone, and splits --mac-file text into entries. mac_key and mac_argument_problem skip the same
 * three separators, so an argument that passes the check keys to its letters and digits alone.
 */
#include "cli/mac_text.h"

namespace durori::cli {
namespace {

bool is_separator(char c) { return c == ':' || c == '-' || c == '.'; }
bool is_letter_or_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string mac_key(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  for (char c : text) {
    if (is_separator(c)) continue;
    // Only ASCII a to z are raised, and digits pass unchanged, so "0a-1b.2C" becomes "0A1B2C".
    key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return key;
}

std::string mac_argument_problem(std::string_view text) {
  size_t characters = 0;
  for (char c : text) {
    if (is_separator(c)) continue;
    // The first character that is neither a separator, a letter nor a digit ends the check, before
    // the length is counted.
    if (!is_letter_or_digit(c)) return "only letters, digits, ':', '-' and '.' can be sent";
    ++characters;
  }
  if (characters == 0) return "it is empty";
  if (characters > 16) return "it is longer than 16 characters";
  return {};
}

std::vector<std::string> macs_of_file_text(std::string_view text) {
  std::vector<std::string> macs;
  size_t start = 0;
  // The <= lets a last line without '\n' be read. Text ending in '\n' gives one more empty piece
  // at its size, which is skipped, and start then passes the size and ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    line = line.substr(0, line.find('#'));
    const size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string_view::npos) {
      line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
      macs.emplace_back(line);
    }
    start = end + 1;
  }
  return macs;
}

}  // namespace durori::cli

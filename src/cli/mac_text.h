// MACs as people type them on the command line: "0a:1b:2c:00:00:01",
// "0A-1B-2C-00-00-01", "0a1b.2c00.0001" and "0A1B2C000001" name the same
// phone. Orders carry
// the MAC text exactly as the phone announced it; these functions only
// decide which announced MAC an argument names. Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace durori::cli {

// The comparison key: ':', '-' and '.' removed, letters in upper case.
std::string mac_key(std::string_view text);

// Empty when the argument can name a phone; otherwise what is wrong with it
// (nothing left once the separators are gone, more than 16 characters, or a
// character other than a letter or a digit, which the protocol cannot carry).
std::string mac_argument_problem(std::string_view text);

// The MACs of a --mac-file: one per line, blanks around it ignored, '#'
// starts a comment, empty lines skipped (CR LF line ends too).
std::vector<std::string> macs_of_file_text(std::string_view text);

}  // namespace durori::cli

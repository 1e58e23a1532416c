// Fuzz target: the INI reader and writer on arbitrary file bytes.
//
// Input: the whole INI file. The bytes are written to the file, then read
// with several sections, keys and buffer sizes (the null forms included),
// then one value is written, an integer is written, a key is deleted and a
// section is deleted, each followed by reads. Sections and keys come from a
// fixed list of the tool's own names and from the plain names the file holds
// (printable, no brackets, no '=', no blanks at either end); the written
// value is printable text taken from the input. Which names and value an
// input uses is a function of its bytes, so every input runs the same way
// each time.
//
// Checked for every input:
//  - a read never gives more than size-1 characters (nothing for size 0 or
//    less), and a read with a smaller buffer gives a prefix of a read with a
//    large one, for values, key lists and section lists alike (a key list
//    cut down to nothing gives the default instead, as on Windows);
//  - a key is either present (ini_has_value; the default never shows) or
//    missing (the default shows, and the integer read gives its default);
//  - every write succeeds, and afterwards the file parses as before with
//    exactly the one change: a key's value replaced in place, a key added at
//    the end of the first section of that name, a section appended, a key
//    or a section removed;
//  - a written value reads back as written, without the blanks at either end
//    and without one pair of matching quotes around it; a written integer
//    reads back as the same integer.
#include "base/ini.h"
#include "fuzz_support.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace durori {
namespace {

constexpr int kLargeSize = 1 << 16;
constexpr int kReadSizes[] = {-1, 0, 1, 2, 3, 7, 31, kLargeSize};
constexpr char kMissingA[] = "\x01missing-a";
constexpr char kMissingB[] = "\x01missing-b";

const char* const kSections[] = {"Window", "Local", "LogFile", "Debug", "StatusListView", "Browser"};
const char* const kKeys[] = {"Xpos", "IP", "Port", "event", "Pass", "ExeFile", "*", "on time"};

struct Target {
  fuzz::FuzzFolder folder{false};
  std::string path = folder.paths().ini_path;
};

Target* target = nullptr;  // made by LLVMFuzzerInitialize

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1A';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool is_plain_name(std::string_view s) {
  if (s.empty() || s.front() == ' ' || s.back() == ' ') return false;
  for (char c : s) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || c == '[' || c == ']' || c == '=') return false;
  }
  return true;
}

std::string read_text() {
  std::ifstream in(target->path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A simple deterministic hash of the input, for the choices.
uint64_t hash_of(std::string_view bytes) {
  uint64_t h = 1469598103934665603ull;
  for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

const std::string& pick(const std::vector<std::string>& from, uint64_t h, int salt) {
  return from[static_cast<size_t>((h >> (salt * 8)) % from.size())];
}

bool same_keys(const std::vector<IniKey>& a, const std::vector<IniKey>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].value != b[i].value) return false;
  }
  return true;
}

bool same_layout(const std::vector<IniSection>& a, const std::vector<IniSection>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || !same_keys(a[i].keys, b[i].keys)) return false;
  }
  return true;
}

// Index of the first section the writer and reader take for `section`.
std::optional<size_t> section_index(const std::vector<IniSection>& layout, std::string_view section) {
  for (size_t i = 0; i < layout.size(); ++i) {
    if (same_name(layout[i].name, trim(section))) return i;
  }
  return std::nullopt;
}

std::optional<size_t> key_index(const IniSection& section, std::string_view key) {
  for (size_t i = 0; i < section.keys.size(); ++i) {
    if (same_name(section.keys[i].name, trim(key))) return i;
  }
  return std::nullopt;
}

// The layout after a write of (section, key, value), null forms included.
std::vector<IniSection> layout_after_write(std::vector<IniSection> layout, const std::string& section,
                                           const char* key, const char* value) {
  std::optional<size_t> s = section_index(layout, section);
  if (key == nullptr) {
    if (s) layout.erase(layout.begin() + static_cast<std::ptrdiff_t>(*s));
    return layout;
  }
  std::optional<size_t> k = s ? key_index(layout[*s], key) : std::nullopt;
  if (value == nullptr) {
    if (k) layout[*s].keys.erase(layout[*s].keys.begin() + static_cast<std::ptrdiff_t>(*k));
    return layout;
  }
  const std::string stored(trim(value));
  if (k) {
    layout[*s].keys[*k].value = stored;
  } else if (s) {
    layout[*s].keys.push_back(IniKey{std::string(trim(key)), stored});
  } else {
    layout.push_back(IniSection{std::string(trim(section)), {IniKey{std::string(trim(key)), stored}}});
  }
  return layout;
}

// What a read of a value written as `value` gives with a large buffer.
std::string read_back_of(std::string_view value) {
  std::string_view v = trim(value);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return std::string(v);
}

// Reads one value, key list or section list with every buffer size.
void check_read_sizes(const char* section, const char* key) {
  const std::string& path = target->path;
  const std::string full = ini_get_string(path, section, key, kMissingA, kLargeSize);
  for (int size : kReadSizes) {
    const std::string got = ini_get_string(path, section, key, kMissingA, size);
    FUZZ_CHECK(static_cast<int>(got.size()) <= (size > 0 ? size - 1 : 0));
    // A key list cut down to nothing gives the default, as on Windows.
    const bool cut_list_default = section != nullptr && key == nullptr && got == std::string_view(kMissingA).substr(0, got.size());
    FUZZ_CHECK(std::string_view(full).substr(0, got.size()) == got || cut_list_default);
  }
}

void check_key(const std::string& section, const std::string& key) {
  const std::string& path = target->path;
  check_read_sizes(section.c_str(), key.c_str());
  const bool missing = ini_get_string(path, section.c_str(), key.c_str(), kMissingA, kLargeSize) !=
                       ini_get_string(path, section.c_str(), key.c_str(), kMissingB, kLargeSize);
  FUZZ_CHECK(ini_has_value(path, section.c_str(), key.c_str()) == !missing);
  if (missing) FUZZ_CHECK(ini_get_int(path, section.c_str(), key.c_str(), 12345) == 12345);
}

void write_and_check(const std::string& section, const char* key, const char* value) {
  const std::vector<IniSection> expected = layout_after_write(ini_parse(read_text()), section, key, value);
  FUZZ_CHECK(ini_write_string(target->path, section.c_str(), key, value));
  FUZZ_CHECK(same_layout(ini_parse(read_text()), expected));
}

}  // namespace
}  // namespace durori

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static durori::Target made;
  durori::target = &made;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace durori;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz::FuzzFolder::write(target->path, bytes);
  const std::string& path = target->path;
  const uint64_t h = hash_of(bytes);

  // The names this input uses: the tool's own and the file's plain ones.
  std::vector<std::string> sections(std::begin(kSections), std::end(kSections));
  std::vector<std::string> keys(std::begin(kKeys), std::end(kKeys));
  for (const IniSection& s : ini_parse(bytes)) {
    if (is_plain_name(s.name) && sections.size() < 12) sections.push_back(s.name);
    for (const IniKey& k : s.keys) {
      if (is_plain_name(k.name) && keys.size() < 16) keys.push_back(k.name);
    }
  }
  const std::string& section = pick(sections, h, 0);
  const std::string& key = pick(keys, h, 1);
  const std::string& other_key = pick(keys, h, 2);

  // A printable value from the input: its bytes from some offset on.
  std::string value;
  for (size_t i = size == 0 ? 0 : (h >> 24) % size; i < size && value.size() < 40; ++i) {
    if (data[i] >= 0x20) value.push_back(static_cast<char>(data[i]));
  }

  // Reads of the file as it came.
  check_read_sizes(nullptr, nullptr);
  check_read_sizes(section.c_str(), nullptr);
  check_key(section, key);
  check_key(section, other_key);

  // A value: written, read back, and the rest of the file untouched.
  write_and_check(section, key.c_str(), value.c_str());
  FUZZ_CHECK(ini_get_string(path, section.c_str(), key.c_str(), kMissingA, kLargeSize) == read_back_of(value));
  check_key(section, key);

  // An integer as the tool writes it ("%i").
  const int number = static_cast<int>(static_cast<uint32_t>(h >> 32));
  write_and_check(section, "Width", std::to_string(number).c_str());
  FUZZ_CHECK(ini_get_int(path, section.c_str(), "Width", 7) == number);

  // The null forms of the writer: a key, then a whole section.
  write_and_check(section, other_key.c_str(), nullptr);
  check_key(section, other_key);
  write_and_check(pick(sections, h, 3), nullptr, nullptr);
  check_read_sizes(nullptr, nullptr);
  return 0;
}

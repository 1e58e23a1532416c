// The INI file reader and writer. It keeps the rules of the Win32 profile
// functions that users know from hand-editing INI files on Windows:
// sections and keys found regardless of ASCII case, the first matching
// section and key win, blanks around names and values ignored (inside a
// section header's brackets too: "[ Spaced ]" is the section "Spaced" for
// reads and writes alike), quotes around
// a value removed, the default only for a missing key, and writes that edit
// the file in place, leaving every other line (comments, blank lines, line
// ends) exactly as it was.
//
// Every call reads the file afresh (nothing is cached, so a user's edit shows
// at once) and files are read whole, up to 16 MiB; bytes beyond are treated
// as absent. Thread-safe: all calls of the process are serialised by one
// internal lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace durori {

// The value of [section] key, as GetPrivateProfileStringA returns it: at
// most size-1 characters (size 0 or less gives ""); the default when the
// file, the section or the key is missing or the key line has no '='.
// key == nullptr lists the section's keys instead (each followed by '\0',
// keys starting with ';' and lines without '=' left out; the default when
// the list is empty); section == nullptr lists the section names, each
// followed by '\0'. A list cut by the size ends as the Win32 function ends it.
std::string ini_get_string(const std::string& path, const char* section, const char* key,
                           const char* default_value, int size);

// The integer of [section] key, as GetPrivateProfileIntA reads it: the value
// (at most 29 characters) converted like RtlUnicodeStringToInteger with base
// 0 (leading blanks, a sign, the prefixes 0x, 0o and 0b, 32-bit wrap-around,
// stopping at the first non-digit). A missing key or a key line without '='
// gives the default; an empty value gives 0.
int ini_get_int(const std::string& path, const char* section, const char* key, int default_value);

// True when [section] key is present in the file with a value (a line with '=').
bool ini_has_value(const std::string& path, const char* section, const char* key);

// Stores value under [section] key, as WritePrivateProfileStringA: replaces
// the first matching key's line, adds the key at the end of its section, or
// appends the section at the end of the file, creating the file when needed.
// The value loses its leading blanks. value == nullptr deletes the key,
// key == nullptr deletes the section. The file is replaced through a
// temporary file in its folder (a symlinked file stays a symlink), or
// rewritten in place when the folder is read-only. Returns true when the file
// now holds the change; on failure the file is left as it was.
bool ini_write_string(const std::string& path, const char* section, const char* key,
                      const char* value);

// One key line as the reader sees it: the name, and the value with the blanks
// around it removed but quotes kept; no value for a line without '='.
struct IniKey {
  std::string name;
  std::optional<std::string> value;
};

struct IniSection {
  std::string name;
  std::vector<IniKey> keys;
};

// Every section of an INI text in file order, the nameless section of the
// lines before the first header first (always present, maybe empty).
std::vector<IniSection> ini_parse(std::string_view text);

}  // namespace durori

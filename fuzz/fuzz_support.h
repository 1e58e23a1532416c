// What the fuzz targets share: a program folder of their own under the
// system's temporary folder (the process-wide firmware folder points into
// it, and it is removed when the process ends normally), optionally holding a small
// firmware folder with known files, and the check that stops a run when an
// invariant fails. Header-only, so that every target stays one source file.
//
// The firmware folder holds three valid firmware files, a file with a
// lower-case tag, an empty one, a file without the ".gzf" extension, a
// folder and a FIFO named like firmware files; beside the firmware folder,
// in the program directory, lies "outside.gzf", which no request may reach.
// Everything is made once, before the first input, so each input meets the
// same files.
//
// Single-threaded, like libFuzzer's driver.
#pragma once

#include "base/program_paths.h"
#include "firmware/firmware_name.h"
#include "firmware/gzf_file.h"
#include "protocol/device_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

// Stops the run when cond is false; libFuzzer keeps the input as a crash.
#define FUZZ_CHECK(cond)                                                                       \
  do {                                                                                         \
    if (!(cond)) ::durori::fuzz::check_failed(__FILE__, __LINE__, #cond);                      \
  } while (0)

namespace durori::fuzz {

[[noreturn]] inline void check_failed(const char* file, int line, const char* what) {
  std::fprintf(stderr, "\n%s:%d: invariant broken: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

// One plain firmware-folder file and the header fields it was written with.
struct FirmwareFile {
  std::string name;
  std::string bytes;
  bool valid = false;  // listed by a scan (".gzf" and a firmware header)
  std::string version, pcb, rom, logo, line;
};

inline std::string payload_of(size_t n, unsigned seed) {
  std::string out(n, '\0');
  unsigned x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<char>(x >> 16);  // zeros, CR, LF and ';' included
  }
  return out;
}

inline FirmwareFile firmware_file(std::string name, std::string version, std::string pcb, std::string rom,
                                  std::string logo, std::string line, size_t payload, unsigned seed) {
  FirmwareFile f;
  f.name = std::move(name);
  f.version = std::move(version);
  f.pcb = std::move(pcb);
  f.rom = std::move(rom);
  f.logo = std::move(logo);
  f.line = std::move(line);
  f.valid = true;
  f.bytes = "[PT-GZF]version:" + f.version + "\r\npcb:" + f.pcb + "\r\nrom:" + f.rom +
            "\r\nsystem:sip\r\nlogo:" + f.logo + "\r\nline:" + f.line + "\r\nCRC32:1a2b3c4d\r\n\r\n" +
            payload_of(payload, seed);
  return f;
}

// The plain files of the firmware folder.
inline const std::vector<FirmwareFile>& firmware_files() {
  static const std::vector<FirmwareFile> files = [] {
    std::vector<FirmwareFile> v;
    // Two files for the same hardware (pcb V10, rom R2, line 2) with different
    // logos, and one for other hardware; the first is larger than a reply.
    v.push_back(firmware_file("t100.gzf", "2.0.1", "V10", "R2", "L1", "2", 3000, 1));
    v.push_back(firmware_file("t100-old.gzf", "1.9", "V10", "R2", "L2", "2", 600, 2));
    v.push_back(firmware_file("t200.gzf", "3.1", "V20", "R1", "L1", "1", 700, 3));
    FirmwareFile lower;
    lower.name = "broken.gzf";
    lower.bytes = "[pt-gzf]version:9\r\npcb:V10\r\nrom:R2\r\nline:2\r\n\r\npayload";
    v.push_back(lower);
    FirmwareFile empty;
    empty.name = "empty.gzf";
    v.push_back(empty);
    FirmwareFile text;
    text.name = "notes.txt";  // a firmware header, but not listed: no ".gzf"
    text.bytes = "[PT-GZF]version:5\r\npcb:V10\r\nrom:R2\r\nline:2\r\n\r\nnot listed";
    v.push_back(text);
    return v;
  }();
  return files;
}

inline const FirmwareFile* find_firmware_file(std::string_view name) {
  for (const FirmwareFile& f : firmware_files()) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Bytes of the file beside the firmware folder that no chunk request may read.
inline constexpr char kOutsideBytes[] = "[PT-GZF]version:6\r\n\r\nOUTSIDE-THE-FOLDER";

class FuzzFolder {
 public:
  explicit FuzzFolder(bool with_firmware) {
    std::string base = std::filesystem::temp_directory_path().string() + "/durori-fuzz-XXXXXX";
    if (::mkdtemp(base.data()) == nullptr) check_failed(__FILE__, __LINE__, "mkdtemp");
    dir_ = base;
    paths_ = program_paths_in(dir_);
    set_firmware_folder(paths_.firmware_dir);
    std::filesystem::create_directories(paths_.firmware_dir);
    if (with_firmware) {
      for (const FirmwareFile& f : firmware_files()) write(paths_.firmware_dir + f.name, f.bytes);
      std::filesystem::create_directories(paths_.firmware_dir + "folder.gzf");
      ::mkfifo((paths_.firmware_dir + "pipe.gzf").c_str(), 0600);
      write(paths_.program_dir + "outside.gzf", kOutsideBytes);
    }
  }
  ~FuzzFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  FuzzFolder(const FuzzFolder&) = delete;
  FuzzFolder& operator=(const FuzzFolder&) = delete;

  const ProgramPaths& paths() const { return paths_; }

  static void write(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) check_failed(__FILE__, __LINE__, "writing a fixture file");
  }

 private:
  std::string dir_;
  ProgramPaths paths_;
};

// The whole of one device row.
inline std::vector<std::string> row_cells(const ListRows& rows, int row) {
  std::vector<std::string> cells;
  for (int c = 0; c < rows.column_count(); ++c) cells.emplace_back(rows.cell(row, c));
  return cells;
}

// Every cell of every row of a table, to compare a table before and after.
using TableSnapshot = std::vector<std::vector<std::string>>;
inline TableSnapshot table_snapshot(const ListTable& table) {
  return table.locked([](const ListRows& rows) {
    TableSnapshot s;
    for (int r = 0; r < rows.row_count(); ++r) s.push_back(row_cells(rows, r));
    return s;
  });
}

// An independent reading of a field by the search rule: the value after the
// first occurrence of key, up to ';' or a control byte, at most limit bytes.
inline bool search_value(std::string_view text, std::string_view key, size_t limit, std::string* value) {
  size_t at = text.find(key);
  if (at == std::string_view::npos) return false;
  std::string_view rest = text.substr(at + key.size());
  size_t n = 0;
  while (n < rest.size() && n < limit && rest[n] != ';' && static_cast<unsigned char>(rest[n]) >= 0x20) ++n;
  *value = std::string(rest.substr(0, n));
  return true;
}

// True when text is what "%d" writes for some 32-bit integer.
inline bool is_decimal_int_text(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 10) return false;
  if (digits.size() > 1 && digits.front() == '0') return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  long long v = std::strtoll(std::string(text).c_str(), nullptr, 10);
  return v >= -2147483648LL && v <= 2147483647LL && !(text == "-0");
}

// The protocol's number after the first occurrence of key (which must be
// there): leading blanks, a sign, decimal digits up to the first other byte;
// no digits read as 0, values beyond 32 bits are clamped.
inline long long number_after(std::string_view text, std::string_view key) {
  size_t i = text.find(key) + key.size();
  while (i < text.size() && std::strchr(" \t\n\v\f\r", text[i]) != nullptr && text[i] != '\0') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = std::min(magnitude * 10 + (text[i] - '0'), 1LL << 40);
  }
  long long value = negative ? -magnitude : magnitude;
  return std::max(-2147483648LL, std::min(value, 2147483647LL));
}

// True when no byte ends a protocol value: no ';' and nothing below 0x20.
inline bool is_field_value(std::string_view text) {
  for (char c : text) {
    if (c == ';' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

}  // namespace durori::fuzz

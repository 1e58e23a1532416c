/*
 * Implements the shared test helpers: TempDir tries random names under the system temporary folder
 * until one can be created and removes the tree on destruction, the file helpers read and write
 * whole files in binary mode (a missing file reads as empty), read_jsonl parses each non-blank
 * line of the test data folder, and cp1252_bytes folds two-byte UTF-8 sequences back to single
 * bytes.
 */
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace durori::testing {

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("durori-test-" + std::to_string(rd()) + std::to_string(attempt));
    std::error_code ec;
    // create_directory returns false for a path that already exists, so a collision moves on to
    // the next attempt; after 100 failures the constructor throws.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::vector<nlohmann::json> read_jsonl(const std::string& relative) {
  std::ifstream in(std::string(DURORI_TEST_DATA) + "/" + relative);
  if (!in) throw std::runtime_error("missing test data " + relative);
  std::vector<nlohmann::json> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // A line that is not valid JSON throws out of parse.
    cases.push_back(nlohmann::json::parse(line));
  }
  return cases;
}

std::string cp1252_bytes(const std::string& utf8) {
  // Decode UTF-8 and keep each code point below 256 as one byte; the cases
  // only use Latin-1 letters, which code page 1252 maps to the same bytes.
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    unsigned cp = c;
    size_t n = 1;
    if (c >= 0xC0 && c < 0xE0 && i + 1 < utf8.size()) {
      // The bytes C3 A9 give code point 0xE9 and one output byte 0xE9; lead bytes of longer
      // sequences and stray continuation bytes are copied as they are.
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      n = 2;
    }
    out.push_back(static_cast<char>(cp & 0xFF));
    i += n;
  }
  return out;
}

bool running_under_wine() {
#ifdef _WIN32
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace durori::testing

// Helpers shared by the test binaries: a temporary folder that removes itself,
// whole-file reads and writes, and the recorded Win32 cases as JSON values.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace durori::testing {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder as text with a trailing '/', the way the program directory is held.
  std::string dir() const { return path_.string() + "/"; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
bool file_exists(const std::filesystem::path& path);

// One JSON value per line of tests/data/<relative>.
std::vector<nlohmann::json> read_jsonl(const std::string& relative);

// JSON strings of the recorded cases hold code page 1252 text as Unicode code
// points; this turns them back into the bytes the Win32 functions saw.
std::string cp1252_bytes(const std::string& utf8);

// True in a Windows build running under Wine (which tells itself by the
// function wine_get_version in its ntdll); false everywhere else.
bool running_under_wine();

}  // namespace durori::testing

// Skips the current test in the Windows build and says why.
#ifdef _WIN32
#define DURORI_SKIP_ON_WINDOWS(reason) GTEST_SKIP() << "not on Windows: " << reason
#else
#define DURORI_SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif

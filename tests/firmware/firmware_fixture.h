// A firmware folder of the test's own: the program paths point at a fresh
// temporary program directory whose "gzf/" folder exists and is empty, and
// the event log list starts empty.
#pragma once

#include "base/program_paths.h"
#include "firmware/firmware_name.h"
#include "log/event_log.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace durori {

// A firmware file: the tag, the header text, the empty line, the payload.
inline std::string gzf_image(const std::string& header, const std::string& payload = "") {
  return "[PT-GZF]" + header + "\r\n\r\n" + payload;
}

class FirmwareFolderTest : public ::testing::Test {
 protected:
  FirmwareFolderTest() {
    set_firmware_folder(program_paths_in(temp_.dir()).firmware_dir);
    std::filesystem::create_directories(folder());
    clear_log_list();
  }

  // The firmware folder, with its trailing '/'.
  std::string folder() const { return firmware_folder(); }
  std::string in_folder(const std::string& name) const { return folder() + name; }
  // A file beside the firmware folder (in the program directory).
  std::string outside(const std::string& name) const { return temp_.file(name); }

  void put(const std::string& name, const std::string& bytes) const { testing::write_file(in_folder(name), bytes); }
  bool present(const std::string& name) const { return testing::file_exists(in_folder(name)); }
  std::string contents(const std::string& name) const { return testing::read_file(in_folder(name)); }

 private:
  testing::TempDir temp_;
};

}  // namespace durori

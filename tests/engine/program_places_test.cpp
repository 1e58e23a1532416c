// The places a run uses, decided from the real environment of the system
// the test runs on (under Wine in the Windows stage: its %ProgramFiles%,
// %APPDATA%, %LOCALAPPDATA% and registry).
#include "engine/program_places.h"

#include "platform/user_environment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace durori {
namespace {

#ifdef _WIN32

TEST(ProgramPlaces, WindowsInstalledUnderProgramFilesOrBesideTheMarkerPortableElsewhere) {
  // These are the real environment values of the running system, and the paths below are built
  // from them.
  const std::string program_files = environment_value("ProgramFiles");
  const std::string roaming = environment_value("APPDATA");
  const std::string local = environment_value("LOCALAPPDATA");
  ASSERT_FALSE(program_files.empty());
  ASSERT_FALSE(roaming.empty());
  ASSERT_FALSE(local.empty());

  // A program under %ProgramFiles% counts as installed. It keeps its INI file in the roaming
  // profile and its firmware and logs in the local one, each under "durori".
  const ProgramPaths installed = program_places(program_files + "\\LDX Durori\\durori-cli.exe");
  EXPECT_TRUE(installed.installed);
  EXPECT_EQ(installed.ini_path, roaming + "\\durori\\durori.ini");
  EXPECT_EQ(installed.firmware_dir, local + "\\durori\\gzf\\");
  EXPECT_EQ(installed.log_dir, local + "\\durori\\logs\\");

  // A folder of its own elsewhere: portable, until the installer's marker lies there.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("durori-places-" + std::to_string(std::rand()));
  // A rand() suffix gives the folder a name of its own in the temporary directory.
  std::filesystem::create_directories(folder);
  const std::string program = folder.string() + "\\durori.exe";
  const ProgramPaths portable = program_places(program);
  EXPECT_FALSE(portable.installed);
  // Portable: the INI file and the gzf folder lie beside the program.
  EXPECT_EQ(portable.ini_path, folder.string() + "\\durori.ini");
  EXPECT_EQ(portable.firmware_dir, folder.string() + "\\gzf\\");

  // An empty file with the marker's name is enough to make the same folder count as installed.
  const std::string marker = folder.string() + "\\" + kInstalledMarkerName;
  std::FILE* file = std::fopen(marker.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  const ProgramPaths marked = program_places(program);
  EXPECT_TRUE(marked.installed);
  EXPECT_EQ(marked.ini_path, roaming + "\\durori\\durori.ini");
  // The folder, marker included, is removed again.
  std::filesystem::remove_all(folder);
}

#else

TEST(ProgramPlaces, PosixInstalledUnderUsrPortableElsewhere) {
  ::setenv("XDG_CONFIG_HOME", "/x/config", 1);
  ::setenv("XDG_DATA_HOME", "/x/data", 1);
  ::setenv("XDG_STATE_HOME", "/x/state", 1);
  // A program under /usr counts as installed, and its paths come from XDG_CONFIG_HOME and
  // XDG_DATA_HOME.
  const ProgramPaths installed = program_places("/usr/bin/durori");
  EXPECT_TRUE(installed.installed);
  EXPECT_EQ(installed.ini_path, "/x/config/durori/durori.ini");
  EXPECT_EQ(installed.firmware_dir, "/x/data/durori/gzf/");
  // Anywhere else the program is portable, and its INI file lies beside it.
  const ProgramPaths portable = program_places("/work/stick/durori");
  EXPECT_FALSE(portable.installed);
  EXPECT_EQ(portable.ini_path, "/work/stick/durori.ini");
  // Here no install folder is recorded.
  EXPECT_TRUE(recorded_install_folder().empty());
}

#endif

}  // namespace
}  // namespace durori

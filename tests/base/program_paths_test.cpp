/*
 * Tests how the program's file locations are derived. A portable program keeps its ini file, named
 * after it, and a gzf firmware folder beside it. A Linux program counts as installed under /usr or
 * /opt or in the build's install folder, and its places then come from the XDG user folders. A
 * Windows program counts as installed under a Program Files folder, in the folder its installer
 * recorded, or beside the installer's marker, and its places then lie in the roaming and local
 * AppData folders.
 */
#include "base/program_paths.h"

#include <gtest/gtest.h>

namespace durori {
namespace {

TEST(ProgramPaths, DerivedFromTheProgramFile) {
  struct Case {
    const char* program;
    const char* ini;
    const char* dir;
    const char* firmware;
  } cases[] = {
      {"/opt/tools/durori", "/opt/tools/durori.ini", "/opt/tools/", "/opt/tools/gzf/"},
      {"/opt/tools/durori.exe", "/opt/tools/durori.ini", "/opt/tools/", "/opt/tools/gzf/"},
      {"/opt/v1.2/durori", "/opt/v1.2/durori.ini", "/opt/v1.2/", "/opt/v1.2/gzf/"},  // dot in a folder name
      {"/a/b.c.d", "/a/b.c.ini", "/a/", "/a/gzf/"},
      {"durori", "durori.ini", "./", "./gzf/"},
      // Windows paths keep their backslashes.
      {"D:\\Tools\\durori.exe", "D:\\Tools\\durori.ini", "D:\\Tools\\", "D:\\Tools\\gzf\\"},
      {"C:\\v1.2\\durori", "C:\\v1.2\\durori.ini", "C:\\v1.2\\", "C:\\v1.2\\gzf\\"},
  };
  for (const Case& c : cases) {
    // Only the last extension of the file name is replaced ("/a/b.c.d" gives b.c.ini), a dot in a
    // folder name is left alone, and a bare name gets "./" as its folder.
    ProgramPaths p = derive_program_paths(c.program);
    EXPECT_EQ(p.ini_path, c.ini) << c.program;
    EXPECT_EQ(p.program_dir, c.dir) << c.program;
    EXPECT_EQ(p.firmware_dir, c.firmware) << c.program;
  }
}

TEST(ProgramPaths, InstalledWhereTheBuildInstallsOrUnderUsrOrOpt) {
  struct Case {
    const char* program;
    const char* install_bin_dir;
    bool installed;
  } cases[] = {
      {"/usr/bin/durori", "/usr/local/bin", true},
      {"/usr/local/bin/durori", "", true},
      {"/opt/durori/usr/bin/durori", "/usr/bin", true},
      {"/home/ann/.local/bin/durori", "/home/ann/.local/bin", true},   // the compiled-in folder
      {"/home/ann/.local/bin/durori", "/home/ann/.local/bin/", true},  // written with a slash
      {"/home/ann/.local/bin/x/durori", "/home/ann/.local/bin", false},
      {"/home/ann/tools/durori", "/usr/local/bin", false},
      {"/tmp/usr/bin/durori", "/usr/bin", false},
      {"/usrlocal/durori", "", false},  // a folder that only begins like /usr
      {"/optional/durori", "", false},
      {"/work/build/durori", "", false},
  };
  for (const Case& c : cases) {
    // The program counts as installed if it lies in install_bin_dir itself, with a trailing slash
    // ignored but subfolders excluded, or anywhere under /usr or /opt; the path must begin there
    // and the prefix must end at a separator, so /tmp/usr and /usrlocal do not count.
    EXPECT_EQ(is_installed_program(c.program, c.install_bin_dir), c.installed)
        << c.program << " with " << c.install_bin_dir;
  }
}

TEST(ProgramPaths, UserFoldersFollowTheXdgVariablesOrTheHomeFolder) {
  struct Case {
    const char* home;
    const char* config;
    const char* data;
    const char* state;
    UserFolders expected;
  } cases[] = {
      {"/home/ann", "", "", "", {"/home/ann/.config", "/home/ann/.local/share", "/home/ann/.local/state"}},
      {"/home/ann/", "/cfg/", "/dat", "/st", {"/cfg", "/dat", "/st"}},
      // Relative values are ignored, as the base-directory rules say.
      {"/home/ann", "cfg", "./dat", "st/", {"/home/ann/.config", "/home/ann/.local/share", "/home/ann/.local/state"}},
      {"/", "", "", "", {"/.config", "/.local/share", "/.local/state"}},
      {"", "/cfg", "", "", {"/cfg", "", ""}},  // no home folder: only what the variables give
      {"relative", "", "", "", {"", "", ""}},
  };
  for (const Case& c : cases) {
    // An absolute XDG value is used with its trailing slash removed, and anything else falls back
    // to the home folder plus .config, .local/share or .local/state; an empty or relative home
    // yields an empty folder wherever no absolute value is given.
    const UserFolders f = user_folders(c.home, c.config, c.data, c.state);
    EXPECT_EQ(f.config_home, c.expected.config_home) << c.home;
    EXPECT_EQ(f.data_home, c.expected.data_home) << c.home;
    EXPECT_EQ(f.state_home, c.expected.state_home) << c.home;
  }
}

TEST(ProgramPaths, InstalledPlacesLieInTheUserFolders) {
  const ProgramPaths p =
      installed_program_paths("/usr/bin/durori", {"/home/ann/.config", "/home/ann/.local/share", "/st"});
  EXPECT_TRUE(p.installed);
  EXPECT_EQ(p.program_file, "/usr/bin/durori");
  EXPECT_EQ(p.program_dir, "/usr/bin/");
  EXPECT_EQ(p.ini_path, "/home/ann/.config/durori/durori.ini");
  EXPECT_EQ(p.firmware_dir, "/home/ann/.local/share/durori/gzf/");
  EXPECT_EQ(p.log_dir, "/st/durori/");
  // Deriving from the program file alone never marks it installed, even under /usr/bin.
  EXPECT_FALSE(derive_program_paths("/usr/bin/durori").installed);
}

TEST(ProgramPaths, WindowsProgramInstalledWhereTheInstallerPutItOrUnderProgramFiles) {
  // The list repeats an entry, so a duplicate must not change the answer.
  const std::vector<std::string> program_files = {"C:\\Program Files", "C:\\Program Files", "C:\\Program Files (x86)"};
  struct Case {
    const char* program;
    bool marker;
    const char* recorded;
    bool installed;
  } cases[] = {
      {"C:\\Program Files\\LDX Durori\\durori.exe", false, "", true},
      {"c:/program files/LDX Durori/durori-cli.exe", false, "", true},         // case and separators as Windows
      {"C:\\Program Files\\Tools\\Phones\\durori.exe", false, "", true},     // anywhere under it
      {"C:\\Program Files (x86)\\LDX Durori\\durori.exe", false, "", true},
      {"C:\\Program Files Old\\durori.exe", false, "", false},             // only begins like it
      {"C:\\Program Filesdurori.exe", false, "", false},
      {"D:\\Apps\\LDX Durori\\durori.exe", false, "D:\\Apps\\LDX Durori", true},  // /D= chose the folder
      {"D:\\Apps\\LDX Durori\\durori.exe", false, "d:\\apps\\ldx durori\\", true},
      {"D:\\Apps\\LDX Durori\\sub\\durori.exe", false, "D:\\Apps\\LDX Durori", false},
      {"D:\\Apps\\Other\\durori.exe", false, "D:\\Apps\\LDX Durori", false},
      {"E:\\Installed\\durori.exe", true, "", true},                          // the installer's marker beside it
      {"E:\\Stick\\durori\\durori.exe", false, "", false},                    // the zip on a stick
      {"durori.exe", false, "", false},
  };
  for (const Case& c : cases) {
    WindowsInstallFacts facts;
    facts.marker_beside = c.marker;
    facts.recorded_install_dir = c.recorded;
    facts.program_files = program_files;
    // Program Files matches ignoring case and treating / like \, anywhere below it but only at a
    // separator; the recorded folder matches ignoring case and a trailing separator but not its
    // subfolders; the marker alone is enough.
    EXPECT_EQ(is_installed_windows_program(c.program, facts), c.installed) << c.program << " with " << c.recorded;
  }
  WindowsInstallFacts none;
  // Empty entries must not match every path.
  none.program_files = {"", ""};  // unset variables count for nothing
  EXPECT_FALSE(is_installed_windows_program("C:\\Program Files\\LDX Durori\\durori.exe", none));
}

TEST(ProgramPaths, InstalledWindowsPlacesLieInAppData) {
  struct Case {
    const char* roaming;
    const char* local;
    const char* ini;
    const char* firmware;
    const char* logs;
  } cases[] = {
      {"C:\\Users\\ann\\AppData\\Roaming", "C:\\Users\\ann\\AppData\\Local",
       "C:\\Users\\ann\\AppData\\Roaming\\durori\\durori.ini", "C:\\Users\\ann\\AppData\\Local\\durori\\gzf\\",
       "C:\\Users\\ann\\AppData\\Local\\durori\\logs\\"},
      {"C:\\R\\", "C:\\L/", "C:\\R\\durori\\durori.ini", "C:\\L\\durori\\gzf\\", "C:\\L\\durori\\logs\\"},
  };
  for (const Case& c : cases) {
    const ProgramPaths p =
        installed_windows_program_paths("C:\\Program Files\\LDX Durori\\durori.exe", c.roaming, c.local);
    EXPECT_TRUE(p.installed);
    EXPECT_EQ(p.program_dir, "C:\\Program Files\\LDX Durori\\");
    EXPECT_EQ(p.ini_path, c.ini);
    EXPECT_EQ(p.firmware_dir, c.firmware);
    EXPECT_EQ(p.log_dir, c.logs);
  }
}

}  // namespace
}  // namespace durori

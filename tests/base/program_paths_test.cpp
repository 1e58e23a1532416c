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
    ProgramPaths p = derive_program_paths(c.program);
    EXPECT_EQ(p.ini_path, c.ini) << c.program;
    EXPECT_EQ(p.program_dir, c.dir) << c.program;
    EXPECT_EQ(p.firmware_dir, c.firmware) << c.program;
  }
}

}  // namespace
}  // namespace durori

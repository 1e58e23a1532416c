#include "base/program_paths.h"

#include <gtest/gtest.h>

namespace durori {
namespace {

TEST(ProgramPaths, DerivedFromTheProgramFile) {
  struct Case {
    const char* program;
    const char* ini;
    const char* dir;
  } cases[] = {
      {"/opt/tools/durori", "/opt/tools/durori.ini", "/opt/tools/"},
      {"/opt/tools/durori.exe", "/opt/tools/durori.ini", "/opt/tools/"},
      {"/opt/v1.2/durori", "/opt/v1.2/durori.ini", "/opt/v1.2/"},  // dot in a folder name
      {"/a/b.c.d", "/a/b.c.ini", "/a/"},
      {"durori", "durori.ini", "./"},
  };
  for (const Case& c : cases) {
    ProgramPaths p = derive_program_paths(c.program);
    EXPECT_EQ(p.ini_path, c.ini) << c.program;
    EXPECT_EQ(p.program_dir, c.dir) << c.program;
    EXPECT_EQ(p.firmware_dir, std::string(c.dir) + "gzf/") << c.program;
  }
}

}  // namespace
}  // namespace durori

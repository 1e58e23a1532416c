#include "firmware/firmware_name.h"

#include "firmware/chunk_service.h"
#include "firmware/firmware_list.h"
#include "firmware/gzf_file.h"
#include "firmware_fixture.h"
#include "protocol/device_table.h"

#include <string>
#include <vector>

namespace durori {
namespace {

using FirmwareNameTest = FirmwareFolderTest;

// Every operation that takes a name reads a refused one as a missing file:
// a file planted beside the firmware folder, one in the folder whose name a
// Windows build would read as a path, and the system's files stay unread
// and undeleted.
TEST_F(FirmwareNameTest, HostileNamesNeverLeaveTheFolder) {
  const std::string image = gzf_image("version:6.6", std::string(100, 'p'));
  testing::write_file(outside("x.gzf"), image);
#ifndef _WIN32  // names no Windows file can have
  put("..\\x.gzf", image);        // a plain name here, a parent reference on Windows
  put("tab\tname.gzf", image);    // a control byte
#endif
  put("ok.gzf", image);

  DeviceTable devices;
  const std::string planted = outside("x.gzf");
  const std::vector<std::string> names = {
      "../x.gzf", "..\\x.gzf", "a/../../x.gzf", "gzf/../x.gzf", "/etc/passwd", planted, "\\x.gzf",
      "C:x.gzf",  "C:\\x.gzf", "tab\tname.gzf", "x.gzf\n",      "..",          ".",     "",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(gzf_name_is_bare(name.c_str()));
    char head[kGzfHeadBufferSize];
    EXPECT_EQ(gzf_read_head(name.c_str(), head), 0);
    EXPECT_EQ(gzf_file_size(name.c_str()), 0);
    char block[64];
    EXPECT_EQ(gzf_read_block(name.c_str(), 0, sizeof block, block), 0);
    gzf_delete(name.c_str());

    char reply[kChunkReplySize];
    const std::string request = "[LDX-GZF]mac=001122334455;seq=1;gzf=" + name + ";addr=0;size=64;";
    const int length = gzf_serve_chunk(request.c_str(), reply, devices);
    // Names of 4 characters or more are answered like a missing file.
    if (length > 0) {
      EXPECT_NE(std::string(reply, length).find(";size=0;\r\n\r\n"), std::string::npos);
    }
  }
  EXPECT_EQ(testing::read_file(planted), image);
#ifndef _WIN32
  EXPECT_TRUE(present("..\\x.gzf"));
  EXPECT_TRUE(present("tab\tname.gzf"));
#endif

  // The same operations do reach a plain name of the folder.
  EXPECT_EQ(gzf_file_size("ok.gzf"), static_cast<int>(image.size()));
  gzf_delete("ok.gzf");
  EXPECT_FALSE(present("ok.gzf"));
}

TEST(FirmwareName, PlainNamesAreBare) {
  for (const char* name : {"fw.gzf", "V2.0.1 beta.GZF", "a..b.gzf", ".hidden.gzf", "\xC4\xD6.gzf"}) {
    EXPECT_TRUE(gzf_name_is_bare(name)) << name;
  }
  EXPECT_FALSE(gzf_name_is_bare(nullptr));
  char path[kGzfPathMax];
  EXPECT_FALSE(gzf_path_of(std::string(kGzfPathMax, 'n').c_str(), path));
  EXPECT_STREQ(path, "");
}

}  // namespace
}  // namespace durori

// Only plain files inside the firmware folder are listed and served: a link
// to a file outside, a FIFO, a subfolder, Windows device names and names too
// long for a cell are neither listed nor served (each left out with one
// event line); links inside the folder, and a firmware folder that is itself
// a link, keep working.
#include "firmware/chunk_service.h"
#include "firmware/firmware_list.h"
#include "firmware/firmware_name.h"
#include "firmware/gzf_file.h"
#include "firmware_fixture.h"
#include "protocol/device_table.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace durori {
namespace {

// Gathered into a set because listing order is not checked here.
std::set<std::string> listed(const FirmwareList& list) {
  std::set<std::string> names;
  for (int row = 0; row < list.table().row_count(); ++row) names.insert(list.table().cell_text(row, kFwColFile));
  return names;
}

std::vector<std::string> log_lines() {
  std::vector<std::string> lines;
  ListTable& list = event_log().list();
  for (int row = 0; row < list.row_count(); ++row) lines.push_back(list.cell_text(row, kLogColumnEvent));
  return lines;
}

size_t lines_naming(const std::string& name) {
  size_t n = 0;
  // Counts event lines starting "gzf: <name> left out", the single line a refused entry adds
  // during a rescan.
  for (const std::string& line : log_lines()) n += line.rfind("gzf: " + name + " left out", 0) == 0 ? 1 : 0;
  return n;
}

// The block a chunk request for `name` gets (empty: answered as missing).
std::string served_block(DeviceTable& devices, const std::string& name) {
  char reply[kChunkReplySize];
  const std::string request = "[LDX-GZF]mac=001122334455;seq=1;gzf=" + name + ";addr=0;size=64;";
  const int length = gzf_serve_chunk(request.c_str(), reply, devices);
  const std::string text(reply, static_cast<size_t>(length));
  // No empty line means no reply. A missing-file reply has size 0, so the substring below is empty
  // as well.
  const size_t end = text.find("\r\n\r\n");
  if (end == std::string::npos) return {};
  // Drops the two zero bytes that follow the block.
  return text.substr(end + 4, text.size() - end - 4 - 2);
}

using FirmwareFolderSafety = FirmwareFolderTest;

// Refused are device names in any letter case, with or without an extension, the console names
// ending in '$', and names with a trailing dot or space, which Windows would change. The second
// list holds near-misses that stay accepted: COM0, COM10, and longer words that only start like a
// device name.
TEST_F(FirmwareFolderSafety, WindowsDeviceNamesAndNamesWindowsWouldChangeAreRefused) {
  for (const char* name : {"CON.gzf", "con.gzf", "Nul.gzf", "AUX", "PRN.x.gzf", "COM1.gzf", "lpt9.gzf",
                           "CONIN$.gzf", "conout$.gzf", "COM1 .gzf", "fw.gzf.", "fw.gzf "}) {
    EXPECT_FALSE(gzf_name_is_bare(name)) << name;
    char path[kGzfPathMax];
    // gzf_path_of refuses the same names, so no path is ever built for them.
    EXPECT_FALSE(gzf_path_of(name, path)) << name;
  }
  for (const char* name : {"COM0.gzf", "COM10.gzf", "console.gzf", "LPT.gzf", "auxiliary.gzf", "fw.gzf"}) {
    EXPECT_TRUE(gzf_name_is_bare(name)) << name;
  }
}

TEST_F(FirmwareFolderSafety, AFirmwareNameLongerThanACellIsNotListed) {
  const std::string image = gzf_image("version:2", "payload");
  // 64 characters no longer fit a cell and 63 do; only the longer file is left out, with one event
  // line.
  const std::string long_name = std::string(60, 'n') + ".gzf";  // 64 characters
  const std::string fitting = std::string(59, 'n') + ".gzf";    // 63
  put(long_name, image);
  put(fitting, image);
  FirmwareList list;
  DeviceTable devices;
  gzf_rescan(list, devices);
  EXPECT_EQ(listed(list), (std::set<std::string>{fitting}));
  EXPECT_EQ(lines_naming(long_name), 1u);
}

#ifndef _WIN32
// A link is kept when its target lies inside the folder, either directly (alias) or by leaving the
// folder and coming back in (roundabout). A link to a file outside, a FIFO and a subfolder are
// each refused by every entry point checked here: listing, size, head read and chunk serving.
TEST_F(FirmwareFolderSafety, OnlyPlainFilesInsideTheFolderAreListedAndServed) {
  const std::string image = gzf_image("version:2", "inside payload");
  const std::string secret = gzf_image("version:9", "OUTSIDE SECRET");
  put("real.gzf", image);
  testing::write_file(outside("secret.gzf"), secret);
  namespace fs = std::filesystem;
  fs::create_symlink(outside("secret.gzf"), in_folder("out.gzf"));          // a link out of the folder
  fs::create_symlink("real.gzf", in_folder("alias.gzf"));                   // a link inside it
  // Climbs out to the parent and back into the firmware folder by its own name.
  fs::create_symlink("../" + fs::path(folder()).parent_path().filename().string() + "/real.gzf",
                     in_folder("roundabout.gzf"));                          // out and back in
  // The assert stops the test if the FIFO cannot be made, since the checks below need it.
  ASSERT_EQ(::mkfifo(in_folder("pipe.gzf").c_str(), 0600), 0);
  fs::create_directory(in_folder("sub.gzf"));
  testing::write_file(in_folder("sub.gzf") + "/inner.gzf", image);

  FirmwareList list;
  DeviceTable devices;
  devices.handle_announcement("mac=001122334455;");
  gzf_rescan(list, devices);
  EXPECT_EQ(listed(list), (std::set<std::string>{"real.gzf", "alias.gzf", "roundabout.gzf"}));
  for (const char* refused : {"out.gzf", "pipe.gzf", "sub.gzf"}) {
    EXPECT_EQ(lines_naming(refused), 1u) << refused;
    EXPECT_TRUE(gzf_file_refused(refused)) << refused;
    EXPECT_EQ(gzf_file_size(refused), 0) << refused;
    char head[kGzfHeadBufferSize];
    EXPECT_EQ(gzf_read_head(refused, head), 0) << refused;
    EXPECT_EQ(served_block(devices, refused), "") << refused;
  }
  // A name with a slash into a subfolder is not served either.
  EXPECT_EQ(served_block(devices, "sub.gzf/inner.gzf"), "");
  // The first 64 bytes of the image, matching served_block's size=64.
  EXPECT_EQ(served_block(devices, "real.gzf"), image.substr(0, 64));
  EXPECT_EQ(served_block(devices, "alias.gzf"), image.substr(0, 64));
}

// Only the folder itself is a link; its files are plain, so they are listed and served through it.
TEST_F(FirmwareFolderSafety, AFirmwareFolderThatIsALinkKeepsWorking) {
  namespace fs = std::filesystem;
  const std::string image = gzf_image("version:3", "linked payload");
  const std::string real_folder = outside("share/firmware");
  fs::create_directories(real_folder);
  testing::write_file(real_folder + "/fw.gzf", image);
  const std::string link = outside("linked-gzf");
  fs::create_symlink(real_folder, link);
  // Keeps the trailing '/' that folder() also ends with.
  set_firmware_folder(link + "/");

  FirmwareList list;
  DeviceTable devices;
  devices.handle_announcement("mac=001122334455;");
  gzf_rescan(list, devices);
  EXPECT_EQ(listed(list), (std::set<std::string>{"fw.gzf"}));
  EXPECT_EQ(served_block(devices, "fw.gzf"), image.substr(0, 64));
}
#endif

}  // namespace
}  // namespace durori

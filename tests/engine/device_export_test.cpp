// The device list as a record: every column under its title, "1"/"0" for
// the tick, cells as UTF-8, written as CSV; a file that cannot be written is
// reported. And the [Update] times the outcomes run on.
#include "engine/device_export.h"
#include "engine/update_tracking.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace durori {
namespace {

TEST(DeviceExport, EveryColumnUnderItsTitleAndTheTickAsOneOrZero) {
  DeviceTable devices;
  devices.handle_announcement("mac=0000000000AA;host=B\xFCro;version=1.2;");
  devices.handle_announcement("mac=0000000000BB;host=desk;");
  devices.list().set_check(1, true);
  devices.list().set_cell(0, kColNotify, "stalled at 45 %");
  devices.list().set_cell(1, kColSudf, "hidden, but there");

  const TextRows text = device_list_text(devices.list().snapshot());
  ASSERT_EQ(text.size(), 3u);
  for (const auto& row : text) EXPECT_EQ(row.size(), 27u);
  EXPECT_EQ(text[0][kColCheck], "*");
  EXPECT_EQ(text[0][kColOnTime], "on time");
  EXPECT_EQ(text[1][kColCheck], "0");
  EXPECT_EQ(text[2][kColCheck], "1");
  EXPECT_EQ(text[1][kColHost], "B\xC3\xBCro");
  EXPECT_EQ(text[1][kColNotify], "stalled at 45 %");

  testing::TempDir dir;
  ASSERT_TRUE(export_device_list(devices, dir.file("list.csv")));
  EXPECT_EQ(testing::read_file(dir.file("list.csv")), csv_text(text));
  EXPECT_FALSE(export_device_list(devices, dir.file("no-such-folder/list.csv")));
}

TEST(DeviceExport, TheFolderIsKeptOnlyOnceWritten) {
  testing::TempDir dir;
  const std::string ini = dir.file("durori.ini");
  EXPECT_EQ(read_export_folder(ini), "");
  EXPECT_FALSE(testing::file_exists(ini));
  remember_export_folder(ini, "/home/me/sites");
  EXPECT_EQ(read_export_folder(ini), "/home/me/sites");
  const std::string name = default_export_name();
  EXPECT_EQ(name.size(), std::string("devices_201026_132805.csv").size()) << name;
}

TEST(UpdateTimes, ReadFromTheIniFileAndNeverWritten) {
  testing::TempDir dir;
  const std::string ini = dir.file("durori.ini");
  UpdateTimes times = read_update_times(ini);
  EXPECT_EQ(times.verify, std::chrono::seconds(300));
  EXPECT_EQ(times.stall, std::chrono::seconds(60));
  EXPECT_FALSE(testing::file_exists(ini));

  const std::string text = "[Update]\r\nVerifySeconds=20\r\nStallSeconds=0\r\n";
  testing::write_file(ini, text);
  times = read_update_times(ini);
  EXPECT_EQ(times.verify, std::chrono::seconds(20));
  EXPECT_EQ(times.stall, std::chrono::seconds(60));  // below 1: the default
  EXPECT_EQ(times.scan_period, std::chrono::seconds(5));
  EXPECT_EQ(testing::read_file(ini), text);
}

}  // namespace
}  // namespace durori

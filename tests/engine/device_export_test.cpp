// The device list as a record: every column under its title, "1"/"0" for
// the tick, cells as UTF-8, written as CSV; a file that cannot be written is
// reported. And the [Update] times the outcomes run on.
#include "engine/device_export.h"
#include "engine/update_tracking.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace durori {
namespace {

TEST(DeviceExport, EveryColumnUnderItsTitleTheTickAsOneOrZeroAndTheLastOutcome) {
  DeviceTable devices;
  // The host holds the byte 0xFC; the export must turn it into UTF-8 (C3 BC, checked below).
  devices.handle_announcement("mac=0000000000AA;host=B\xFCro;version=1.2;");
  devices.handle_announcement("mac=0000000000BB;host=desk;");
  devices.handle_announcement("mac=0000000000CC;host=hall;");
  // Row index 1 is phone BB, which appears in the text as row 2 with "1".
  devices.list().set_check(1, true);
  devices.list().set_cell(0, kColNotify, "reboot ok");  // a later reboot blanked the outcome's cell
  // A hidden column is still exported: every row has all 29 cells.
  devices.list().set_cell(1, kColSudf, "hidden, but there");

  // A updated; B stalled; C never ordered.
  UpdateOutcomes outcomes;
  // Fields in order are mac, host, ip, file, file version, phone version, seq 7 and file size 100.
  UpdateOrderNote a{"0000000000AA", "B\xFCro", "10.0.0.1", "fw.gzf", "2.0", "1.2", 7, 100};
  UpdateOrderNote b{"0000000000BB", "desk", "10.0.0.2", "fw.gzf", "2.0", "1.2", 7, 100};
  const UpdateTime t0{};
  outcomes.begin_batch({a, b}, t0);
  outcomes.acknowledged(a.mac, 7, t0);
  outcomes.chunk_requested(a.mac, "fw.gzf", 100, 100, t0);
  // A has served 100 of 100 bytes and announces the file's version "2.0", so it ends as "updated".
  outcomes.announced(a.mac, "2.0", false);
  outcomes.acknowledged(b.mac, 7, t0);
  outcomes.chunk_requested(b.mac, "fw.gzf", 45, 45, t0);
  // B served 45 of 100 and then asked nothing for two minutes, which passes the stall time and
  // ends as "stalled at 45 %".
  outcomes.tick(t0 + std::chrono::minutes(2));

  // Row 0 holds the titles and rows 1 to 3 hold the three devices. Columns 27 and 28 (outcome,
  // reason) follow the device columns.
  const TextRows text = device_list_text(devices.list().snapshot(), outcomes);
  ASSERT_EQ(text.size(), 4u);
  for (const auto& row : text) EXPECT_EQ(row.size(), 29u);
  // The title row marks the tick column with "*"; device rows carry "1" or "0".
  EXPECT_EQ(text[0][kColCheck], "*");
  EXPECT_EQ(text[0][kColOnTime], "on time");
  EXPECT_EQ(text[0][27], "outcome");
  EXPECT_EQ(text[0][28], "reason");
  EXPECT_EQ(text[1][kColCheck], "0");
  EXPECT_EQ(text[2][kColCheck], "1");
  EXPECT_EQ(text[1][kColHost], "B\xC3\xBCro");
  // The notify cell is exported as it stands, while the outcome columns come from the outcomes
  // themselves.
  EXPECT_EQ(text[1][kColNotify], "reboot ok");
  EXPECT_EQ((std::vector<std::string>{text[1][27], text[1][28]}), (std::vector<std::string>{"updated", ""}));
  EXPECT_EQ((std::vector<std::string>{text[2][27], text[2][28]}),
            (std::vector<std::string>{"failed", "stalled at 45 %"}));
  // C was never ordered, so both outcome cells stay empty.
  EXPECT_EQ((std::vector<std::string>{text[3][27], text[3][28]}), (std::vector<std::string>{"", ""}));

  testing::TempDir dir;
  ASSERT_TRUE(export_device_list(devices, outcomes, dir.file("list.csv")));
  // The written file must be exactly csv_text of the same rows.
  EXPECT_EQ(testing::read_file(dir.file("list.csv")), csv_text(text));
  // A missing parent folder makes the export return false.
  EXPECT_FALSE(export_device_list(devices, outcomes, dir.file("no-such-folder/list.csv")));
}

TEST(DeviceExport, AnExportThatFailsLeavesTheTargetAsItWas) {
  DeviceTable devices;
  devices.handle_announcement("mac=0000000000AA;");
  UpdateOutcomes outcomes;
  testing::TempDir dir;
  // The target is a folder: nothing can be renamed over it, and no
  // half-written file or temporary file is left beside it.
  std::filesystem::create_directories(dir.file("list.csv"));
  EXPECT_FALSE(export_device_list(devices, outcomes, dir.file("list.csv")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("list.csv")));
  // The only entry left in the temporary folder is the target folder itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(DeviceExport, TheFolderIsKeptOnlyOnceWritten) {
  testing::TempDir dir;
  const std::string ini = dir.file("durori.ini");
  // Reading the folder before anything is stored yields "" and does not create the INI file.
  EXPECT_EQ(read_export_folder(ini), "");
  EXPECT_FALSE(testing::file_exists(ini));
  remember_export_folder(ini, "/home/me/sites");
  EXPECT_EQ(read_export_folder(ini), "/home/me/sites");
  const std::string name = default_export_name();
  // Only the name's length is checked, against a sample of the same format.
  EXPECT_EQ(name.size(), std::string("devices_201026_132805.csv").size()) << name;
}

TEST(UpdateTimes, ReadFromTheIniFileAndNeverWritten) {
  testing::TempDir dir;
  const std::string ini = dir.file("durori.ini");
  UpdateTimes times = read_update_times(ini);
  // Without a file, the defaults are 300 s to verify and 60 s to stall.
  EXPECT_EQ(times.verify, std::chrono::seconds(300));
  EXPECT_EQ(times.stall, std::chrono::seconds(60));
  EXPECT_FALSE(testing::file_exists(ini));

  const std::string text = "[Update]\r\nVerifySeconds=20\r\nStallSeconds=0\r\n";
  testing::write_file(ini, text);
  times = read_update_times(ini);
  EXPECT_EQ(times.verify, std::chrono::seconds(20));
  EXPECT_EQ(times.stall, std::chrono::seconds(60));  // below 1: the default
  // ScanPeriod is absent, so the default of 5 s is used.
  EXPECT_EQ(times.scan_period, std::chrono::seconds(5));
  // The file keeps its exact bytes, CRLF included: reading never writes back.
  EXPECT_EQ(testing::read_file(ini), text);
}

}  // namespace
}  // namespace durori

/*
 * Tests the firmware list: scanning the folder into rows, matching each announced device to a
 * listed file, deleting files through the list, and copying files in. The fixture ties the device
 * table to the list with gzf_attach_match, so each handle_announcement and each gzf_rescan fills a
 * device's version, file and size cells and sets its check. Rows are either scanned or appended by
 * hand, in column order: check, version, file, size, CRC32, system, logo, pcb, rom and the "line"
 * value, which the match compares with the announcement's phone=.
 */
#include "firmware/firmware_list.h"

#include "firmware_fixture.h"
#include "protocol/device_table.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace durori {
namespace {

std::vector<std::string> log_lines() {
  std::vector<std::string> lines;
  ListTable& list = event_log().list();
  for (int row = 0; row < list.row_count(); ++row) lines.push_back(list.cell_text(row, kLogColumnEvent));
  return lines;
}

std::vector<std::string> file_column(const FirmwareList& list) {
  std::vector<std::string> names;
  for (int row = 0; row < list.table().row_count(); ++row) names.push_back(list.table().cell_text(row, kFwColFile));
  return names;
}

// Gives -1 when the name is not listed.
int row_of(const FirmwareList& list, const std::string& name) {
  const std::vector<std::string> names = file_column(list);
  auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

class FirmwareListTest : public FirmwareFolderTest {
 protected:
  // After this, every announcement to devices_ looks up a firmware row in list_.
  FirmwareListTest() { gzf_attach_match(devices_, list_); }

  std::string device_cell(int row, int column) const { return devices_.list().cell_text(row, column); }
  std::set<std::string> folder_entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder())) names.insert(entry.path().filename().string());
    return names;
  }

  FirmwareList list_;
  DeviceTable devices_;
};

TEST_F(FirmwareListTest, AFolderWithoutFirmwareGivesAnEmptyListAndSaysSo) {
  // The line a scan logs when no name matches "<folder>*.gzf".
  const std::string pattern_line = " '" + folder() + "*.gzf' No found in dir.";
  const struct {
    const char* label;
    std::function<void()> arrange;
  } cases[] = {
      {"empty folder", [] {}},
      {"only other files", [this] { put("fw.gzf.txt", gzf_image("version:1")); }},
      {"missing folder", [this] { std::filesystem::remove_all(folder()); }},
  };
  for (const auto& c : cases) {
    clear_log_list();
    c.arrange();
    // A stale row before each rescan shows that the rescan empties the list rather than only
    // adding to it.
    list_.table().append_row({"", "stale"});
    gzf_rescan(list_, devices_);
    EXPECT_EQ(list_.table().row_count(), 0) << c.label;
    // Exactly two lines, the scan header and the no-match line, even when the folder itself is
    // gone.
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"scan gzf " + folder() + "\n", pattern_line})) << c.label;
  }
}

TEST_F(FirmwareListTest, ScanListsValidFilesInAnyLetterCase) {
  // Every header key the scan reads, with a 50-byte zero payload. The size column is the full file
  // length, header included.
  const std::string full = gzf_image("version:2.1\r\npcb:P\r\nrom:R\r\nsystem:SYS\r\nlogo:LG\r\nline:N\r\nCRC32:C0DE",
                                     std::string(50, '\0'));
  put("a.gzf", full);
  put("B.GZF", gzf_image("Version:7"));
  // No [PT-GZF] tag: the file is counted and logged but gets no row.
  put("notag.gzf", "version:1\r\n\r\n");
  // A non-.gzf name is neither logged nor listed.
  put("readme.txt", full);

  // The return counts .gzf names seen, notag.gzf included, not the two rows made.
  EXPECT_EQ(gzf_scan_folder(list_, folder()), 3);

  // One line per ".gzf" name, counted from 1, in listing order, whether valid or not.
  const std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "scan gzf " + folder() + "\n");
  std::vector<std::string> listed;
  for (int i = 1; i <= 3; ++i) {
    const std::string prefix = std::to_string(i) + ": ";
    // rfind(prefix, 0) == 0 is a starts-with test.
    ASSERT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
    ASSERT_EQ(lines[i].back(), '\n');
    listed.push_back(lines[i].substr(prefix.size(), lines[i].size() - prefix.size() - 1));
  }
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), (std::set<std::string>{"a.gzf", "B.GZF", "notag.gzf"}));

  // Rows for the valid files only, in the listing's order.
  listed.erase(std::find(listed.begin(), listed.end(), "notag.gzf"));
  // Rows follow the log's listing order once the invalid name is dropped.
  ASSERT_EQ(file_column(list_), listed);
  const ListTable& table = list_.table();
  const int a = row_of(list_, "a.gzf");
  const std::vector<std::string> expected_a = {"", "2.1", "a.gzf", std::to_string(full.size()), "C0DE",
                                               "SYS", "LG", "P", "R", "N"};
  for (int column = 0; column < kFirmwareColumnCount; ++column) {
    EXPECT_EQ(table.cell_text(a, column), expected_a[column]) << column;
  }
  const int b = row_of(list_, "B.GZF");
  EXPECT_EQ(table.cell_text(b, kFwColVersion), "7");
  EXPECT_EQ(table.cell_text(b, kFwColPcb), "");
  // A scan leaves every row unchecked.
  EXPECT_FALSE(table.is_checked(a));
  EXPECT_FALSE(table.is_checked(b));
}

// A device matches a row only when pcb, rom and pn all equal the row's cells. Among those rows,
// one whose logo also matches wins at once; otherwise the last agreeing row stays. The device
// takes that row's version and file and the file's size on disk, 0 if the file is missing. It is
// ticked only when its own version is older, compared by number in each dotted part (1.9 < 1.10).
// With no agreeing row, the cells stay empty and unticked.
TEST_F(FirmwareListTest, MatchPicksTheFileAndTicksOlderPhones) {
  struct Fw {
    const char* version;
    const char* file;
    const char* logo;
    const char* pcb;
    const char* rom;
    const char* pn;
  };
  const struct {
    const char* label;
    std::vector<Fw> firmware;
    const char* announcement;
    const char* version;  // expected cells 10, 11, 12 and check
    const char* file;
    const char* length;
    bool checked;
  } cases[] = {
      {"the first full match wins",
       {{"2.0", "a.gzf", "X", "P1", "R1", "N1"}, {"3.0", "b.gzf", "L", "P1", "R1", "N1"},
        {"4.0", "c.gzf", "L", "P1", "R1", "N1"}},
       "pcb=P1;rom=R1;phone=N1;logo=L;version=1.0;", "3.0", "b.gzf", "2", true},
      {"without a logo match the last agreeing row stays",
       {{"2.0", "a.gzf", "X", "P1", "R1", "N1"}, {"3.0", "b.gzf", "Y", "P1", "R1", "N1"},
        {"4.0", "c.gzf", "L", "P2", "R1", "N1"}},
       "pcb=P1;rom=R1;phone=N1;logo=L;version=1.0;", "3.0", "b.gzf", "2", true},
      {"pcb, rom and pn must all agree",
       {{"2.0", "a.gzf", "L", "P1", "R1", "N2"}, {"2.0", "b.gzf", "L", "P1", "R2", "N1"},
        {"2.0", "c.gzf", "L", "P2", "R1", "N1"}},
       "pcb=P1;rom=R1;phone=N1;logo=L;version=1.0;", "", "", "", false},
      {"empty cells match empty cells", {{"5.0", "a.gzf", "", "", "", ""}}, "version=1.0;", "5.0", "a.gzf", "1",
       true},
      {"a missing file has size 0", {{"5.0", "ghost.gzf", "", "", "", ""}}, "version=1.0;", "5.0", "ghost.gzf", "0",
       true},
      {"1.9 is older than 1.10", {{"1.10", "a.gzf", "", "", "", ""}}, "version=1.9;", "1.10", "a.gzf", "1", true},
      {"1.10 is newer than 1.9", {{"1.9", "a.gzf", "", "", "", ""}}, "version=1.10;", "1.9", "a.gzf", "1", false},
      {"2.0 is newer than 1.9", {{"1.9", "a.gzf", "", "", "", ""}}, "version=2.0;", "1.9", "a.gzf", "1", false},
      {"the same version", {{"1.9", "a.gzf", "", "", "", ""}}, "version=1.9;", "1.9", "a.gzf", "1", false},
  };
  // Sizes 1, 2 and 3 bytes show in the length cell which file was measured.
  put("a.gzf", "a");
  put("b.gzf", "bb");
  put("c.gzf", "ccc");
  for (const auto& c : cases) {
    // Both tables are emptied, so each case's announcement creates device row 0 afresh.
    list_.table().clear();
    devices_.clear();
    for (const Fw& f : c.firmware) list_.table().append_row({"", f.version, f.file, "", "", "", f.logo, f.pcb, f.rom, f.pn});
    devices_.handle_announcement((std::string("mac=001122334455;") + c.announcement).c_str());
    EXPECT_EQ(device_cell(0, kColGzfVer), c.version) << c.label;
    EXPECT_EQ(device_cell(0, kColGzFile), c.file) << c.label;
    EXPECT_EQ(device_cell(0, kColGzfLen), c.length) << c.label;
    EXPECT_EQ(devices_.list().is_checked(0), c.checked) << c.label;
  }
}

// A later announcement that leaves out the fields the match reads is matched
// on the values the row keeps, with the size of that file.
TEST_F(FirmwareListTest, AnAnnouncementWithoutTheMatchFieldsKeepsTheRowsOwnMatch) {
  put("p1.gzf", "one");
  put("any.gzf", "any file");
  list_.table().append_row({"", "2.0", "p1.gzf", "", "", "", "L", "P1", "R1", "N1"});
  list_.table().append_row({"", "3.0", "any.gzf", "", "", "", "", "", "", ""});
  devices_.handle_announcement("mac=001122334455;pcb=P1;rom=R1;phone=N1;logo=L;version=1.0;");
  EXPECT_EQ(device_cell(0, kColGzFile), "p1.gzf");
  // No match fields here: the row keeps P1, R1, N1 and L from before, so it still matches p1.gzf,
  // and the size cell holds the file's 3 bytes.
  devices_.handle_announcement("mac=001122334455;ip=10.0.0.9;");
  EXPECT_EQ(device_cell(0, kColGzFile), "p1.gzf");
  EXPECT_EQ(device_cell(0, kColGzfLen), "3");
  EXPECT_EQ(device_cell(0, kColGzfVer), "2.0");
  EXPECT_TRUE(devices_.list().is_checked(0));
  devices_.handle_announcement("mac=AABBCCDDEEFF;ip=10.0.0.10;");  // a new phone without them matches the bare file
  // The new row has empty fields and matches the row whose logo, pcb, rom and pn are all empty; 8
  // is the length of "any file".
  EXPECT_EQ(device_cell(1, kColGzFile), "any.gzf");
  EXPECT_EQ(device_cell(1, kColGzfLen), "8");
}

// The check is worked out again on every announcement, so the user's changes in between are
// overwritten. Row 0, older than 2.0, is ticked again, and row 1, with no firmware, is unticked.
TEST_F(FirmwareListTest, EachAnnouncementReplacesTheUsersCheck) {
  list_.table().append_row({"", "2.0", "a.gzf", "", "", "", "", "P1", "", ""});
  devices_.handle_announcement("mac=001122334455;pcb=P1;version=1.0;");  // older: ticked
  devices_.handle_announcement("mac=AABBCCDDEEFF;pcb=P9;version=1.0;");  // no firmware: not ticked
  devices_.list().set_check(0, false);
  devices_.list().set_check(1, true);
  devices_.handle_announcement("mac=001122334455;");
  devices_.handle_announcement("mac=AABBCCDDEEFF;");
  EXPECT_TRUE(devices_.list().is_checked(0));
  EXPECT_FALSE(devices_.list().is_checked(1));
}

// Both devices are announced before any file exists; the rescan matches each of them again.
TEST_F(FirmwareListTest, RescanMatchesEveryDeviceAgain) {
  devices_.handle_announcement("mac=001122334455;pcb=P1;version=1.0;");
  devices_.handle_announcement("mac=AABBCCDDEEFF;pcb=P2;version=1.0;");
  put("p1.gzf", gzf_image("version:2.0\r\npcb:P1"));
  put("p2.gzf", gzf_image("version:2.0\r\npcb:P2"));
  gzf_rescan(list_, devices_);
  EXPECT_EQ(device_cell(0, kColGzFile), "p1.gzf");
  EXPECT_EQ(device_cell(1, kColGzFile), "p2.gzf");
  EXPECT_TRUE(devices_.list().is_checked(1));

  std::filesystem::remove(in_folder("p2.gzf"));
  // With p2.gzf gone, row 1 has no match, and its file, version and size cells and its tick are
  // all cleared.
  gzf_rescan(list_, devices_);
  EXPECT_EQ(device_cell(0, kColGzFile), "p1.gzf");
  EXPECT_EQ(device_cell(1, kColGzFile), "");
  EXPECT_EQ(device_cell(1, kColGzfVer), "");
  EXPECT_EQ(device_cell(1, kColGzfLen), "");
  EXPECT_FALSE(devices_.list().is_checked(1));
}

TEST_F(FirmwareListTest, DeleteCommands) {
  // A name longer than a cell (63 characters) is not listed, so no command
  // can reach it through a cut name.
  const std::string long_name = std::string(70, 'L') + ".gzf";
  for (const std::string& name : {std::string("a.gzf"), std::string("b.gzf"), std::string("c.gzf"), long_name}) {
    put(name, gzf_image("version:1"));
  }
  gzf_rescan(list_, devices_);
  ASSERT_EQ(list_.table().row_count(), 3);
  ASSERT_EQ(row_of(list_, long_name), -1);
  const std::set<std::string> all = {"a.gzf", "b.gzf", "c.gzf", long_name};

  // Positions -1 and row_count lie outside the table, so delete-this removes nothing; with no row
  // checked, delete-selected removes nothing either.
  list_.record_right_click(-1, 2);  // below the last row
  gzf_delete_this(list_);
  list_.record_right_click(list_.table().row_count(), 2);
  gzf_delete_this(list_);
  gzf_delete_selected(list_);  // nothing checked
  EXPECT_EQ(folder_entries(), all);

  list_.record_right_click(row_of(list_, "b.gzf"), 2);
  gzf_delete_this(list_);
  EXPECT_EQ(folder_entries(), (std::set<std::string>{"a.gzf", "c.gzf", long_name}));
  // A rescan brings the rows back in line with the folder before row_of is used again.
  gzf_rescan(list_, devices_);

  list_.table().set_check(row_of(list_, "a.gzf"), true);
  gzf_delete_selected(list_);
  EXPECT_EQ(folder_entries(), (std::set<std::string>{"c.gzf", long_name}));
  gzf_rescan(list_, devices_);

  // Every listed file is removed; the unlisted long name survives.
  gzf_delete_all(list_);
  EXPECT_EQ(folder_entries(), (std::set<std::string>{long_name}));
}

// gzf_delete_all hands each listed file's path to the trash callback. When the callback returns
// false, the file is deleted for good instead. a.gzf is moved out and still exists beside the
// folder, while b.gzf is refused and removed; the folder ends empty either way.
TEST_F(FirmwareListTest, DeleteGoesToTheTrashWhenOneTakesTheFileAndForGoodOtherwise) {
  for (const char* name : {"a.gzf", "b.gzf"}) put(name, gzf_image("version:1"));
  gzf_rescan(list_, devices_);
  std::vector<std::string> trashed;
  const MoveToTrash trash = [&](const std::string& path) {
    trashed.push_back(path);
    if (path.ends_with("b.gzf")) return false;  // no trash for this one: deleted for good
    std::filesystem::rename(path, outside("a.gzf"));
    return true;
  };
  gzf_delete_all(list_, trash);
  EXPECT_EQ(folder_entries(), std::set<std::string>{});
  ASSERT_EQ(trashed.size(), 2u);
  EXPECT_TRUE(trashed[0].ends_with("a.gzf"));
  EXPECT_TRUE(std::filesystem::exists(outside("a.gzf")));
}

// gzf_copy_in copies a file into the folder, replacing one of the same name, then rescans and
// matches the devices again.
TEST_F(FirmwareListTest, CopyIn) {
  const std::filesystem::path source = outside("drop");
  std::filesystem::create_directories(source);
  const std::string v2 = gzf_image("version:2.0\r\npcb:P1", std::string(1000, '\x5A'));
  const std::string v3 = gzf_image("version:3.0\r\npcb:P1", std::string(2000, '\xA5'));
  devices_.handle_announcement("mac=001122334455;pcb=P1;version=1.0;");

  // A new file is listed and matched.
  testing::write_file(source / "new.gzf", v2);
  gzf_copy_in((source / "new.gzf").string().c_str(), list_, devices_);
  EXPECT_EQ(contents("new.gzf"), v2);
  EXPECT_EQ(file_column(list_), std::vector<std::string>{"new.gzf"});
  // 2.0 is newer than the device's 1.0, so the device now shows the copied file's version.
  EXPECT_EQ(device_cell(0, kColGzfVer), "2.0");

  // A file of the same name is replaced.
  testing::write_file(source / "new.gzf", v3);
  gzf_copy_in((source / "new.gzf").string().c_str(), list_, devices_);
  EXPECT_EQ(contents("new.gzf"), v3);
  EXPECT_EQ(list_.table().cell_text(0, kFwColVersion), "3.0");
  EXPECT_EQ(device_cell(0, kColGzfVer), "3.0");
  // The length is the replacing file's full size.
  EXPECT_EQ(device_cell(0, kColGzfLen), std::to_string(v3.size()));

  // Any file is copied; only firmware files are listed.
  testing::write_file(source / "notes.txt", v2);
  gzf_copy_in((source / "notes.txt").string().c_str(), list_, devices_);
  EXPECT_EQ(contents("notes.txt"), v2);
  EXPECT_EQ(file_column(list_), std::vector<std::string>{"new.gzf"});

  // A file that already is the target stays intact, however it is reached.
  std::filesystem::create_hard_link(in_folder("new.gzf"), source / "linked");
  std::filesystem::create_directories(source / "hard");
  std::filesystem::create_hard_link(in_folder("new.gzf"), source / "hard" / "new.gzf");
  // Each path reaches the target itself: directly, through "../gzf/./", or through a hard link
  // with the same name. The content stays v3 rather than being lost by copying onto itself, the
  // list is unchanged, and a rescan still runs.
  for (const std::string& path : {in_folder("new.gzf"), folder() + "../gzf/./new.gzf", (source / "hard" / "new.gzf").string()}) {
    clear_log_list();
    gzf_copy_in(path.c_str(), list_, devices_);
    EXPECT_EQ(contents("new.gzf"), v3) << path;
    EXPECT_EQ(file_column(list_), std::vector<std::string>{"new.gzf"}) << path;
    EXPECT_EQ(log_lines().front(), "scan gzf " + folder() + "\n") << "rescanned";
  }

  // A source that cannot be read copies nothing; no temporary file is left behind.
  gzf_copy_in((source / "absent.gzf").string().c_str(), list_, devices_);
  gzf_copy_in(source.string().c_str(), list_, devices_);
  EXPECT_EQ(folder_entries(), (std::set<std::string>{"new.gzf", "notes.txt"}));
}

}  // namespace
}  // namespace durori

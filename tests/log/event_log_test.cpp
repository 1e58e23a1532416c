/*
 * Tests the shared event log. It keeps an in-memory list of at most 1024 rows and may also write
 * to sip_ and log_ files, which are switched on by the LogFile section of an INI file. The tests
 * also cover the two stamp formats and the debug trace sink. event_log() is one object for all
 * tests, so SetUp and TearDown close its files and clear its list before and after each test. The
 * log files go in a temporary folder, and files_named finds them there by prefix.
 */
#include "log/event_log.h"

#include "base/ini.h"
#include "log/debug_trace.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <ctime>
#include <regex>
#include <string>

namespace durori {
namespace {

using testing::TempDir;
using testing::read_file;

class EventLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    event_log().close_files();
    clear_log_list();
  }
  void TearDown() override {
    event_log().close_files();
    clear_log_list();
  }
  std::string ini() const { return dir_.file("durori.ini"); }
  void open_log_files() { event_log().open_files(ini(), dir_.dir()); }
  std::vector<std::string> files_named(const std::string& prefix) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      std::string name = e.path().filename().string();
      // rfind starting at position 0 can only match at the start, so this is a prefix test.
      if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
  }

  TempDir dir_;
};

TEST_F(EventLogTest, StampsHaveTheirFixedShapes) {
  char list_stamp[kLogStampSize];
  char file_stamp[kLogStampSize];
  format_list_stamp(list_stamp);
  format_file_stamp(file_stamp);
  // A list stamp has a two-digit year and whole seconds; a file stamp has a four-digit year and
  // milliseconds.
  EXPECT_TRUE(std::regex_match(list_stamp, std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)"))) << list_stamp;
  EXPECT_TRUE(std::regex_match(file_stamp, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3})"))) << file_stamp;
}

TEST_F(EventLogTest, TheListKeepsTheNewest1024Entries) {
  // 1025 entries into a 1024-row list push out the oldest one, so row 0 holds entry 2 and row 1023
  // holds entry 1025.
  for (int i = 1; i <= 1025; ++i) log_event("entry %d\n", i);
  ListTable& list = event_log().list();
  EXPECT_EQ(list.row_count(), 1024);
  EXPECT_EQ(list.cell_text(0, kLogColumnEvent), "entry 2\n");
  EXPECT_EQ(list.cell_text(1023, kLogColumnEvent), "entry 1025\n");
  // Columns 0 and 3 stay empty for entries made through log_event.
  EXPECT_EQ(list.cell_text(1023, 0), "");
  EXPECT_EQ(list.cell_text(1023, 3), "");
  EXPECT_TRUE(std::regex_match(list.cell_text(1023, kLogColumnStamp),
                               std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)")));

  clear_log_list();
  EXPECT_EQ(list.row_count(), 0);
  log_event("after clear");
  // After clearing, the next entry lands in row 0 again.
  EXPECT_EQ(list.cell_text(0, kLogColumnEvent), "after clear");
}

TEST_F(EventLogTest, TheSipFileGetsOneLinePerEntryByteForByte) {
  ini_write_string(ini(), "LogFile", "sip", "1");
  open_log_files();
  EXPECT_EQ(ini_get_string(ini(), "LogFile", "event", "x", 31), "0");  // written back
  EXPECT_TRUE(files_named("log_").empty());
  ASSERT_EQ(files_named("sip_").size(), 1u);
  // The name carries two six-digit groups: the date, then the time.
  EXPECT_TRUE(std::regex_match(files_named("sip_")[0], std::regex(R"(sip_\d{6}_\d{6}\.log)")));

  log_event("scan end.\n");
  log_event(" '%s' No found in dir.", "/x/gzf/*.gzf");
  // An empty entry still gets a line of its own in the file.
  log_event("");
  log_event("%d: %s\n", 1, "a.gzf");
  std::string path = event_log().sip_file_path();
  event_log().close_files();
  log_event("after close\n");  // reaches the list only

  std::string bytes = read_file(path);
  const std::string stamp = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3})";
  // Each line is the stamp, then the text exactly as given with no separator, then "\r\n". A text
  // ending in "\n" therefore ends in "\n\r\n".
  EXPECT_TRUE(std::regex_match(bytes, std::regex(stamp + "scan end\\.\n\r\n" +
                                                 stamp + " '/x/gzf/\\*\\.gzf' No found in dir\\.\r\n" +
                                                 stamp + "\r\n" +
                                                 stamp + "1: a\\.gzf\n\r\n")))
      << bytes;
  // Five entries were made, so the one made after closing sits in row 4.
  EXPECT_EQ(event_log().list().cell_text(4, kLogColumnEvent), "after close\n");
}

TEST_F(EventLogTest, TheEventFileIsCreatedEmptyAndStaysEmpty) {
  ini_write_string(ini(), "LogFile", "event", "1");
  ini_write_string(ini(), "LogFile", "sip", "2");  // anything but 1 is off
  open_log_files();
  log_event("not in the event file\n");
  std::string path = event_log().event_file_path();
  event_log().close_files();
  ASSERT_EQ(files_named("log_").size(), 1u);
  EXPECT_TRUE(files_named("sip_").empty());
  // log_event writes nothing to the event file. The file is only created, so its size stays 0.
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST_F(EventLogTest, AMissingLogFolderIsMadeWhenAFileIsSwitchedOn) {
  // Neither folder level exists yet; switching a file on has to create both.
  const std::string folder = dir_.file("state/durori/");
  ini_write_string(ini(), "LogFile", "sip", "1");
  event_log().open_files(ini(), folder);
  log_event("kept\n");
  const std::string path = event_log().sip_file_path();
  event_log().close_files();
  // The sip file is made inside the folder given to open_files.
  ASSERT_EQ(path.rfind(folder, 0), 0u) << path;
  EXPECT_NE(read_file(path).find("kept"), std::string::npos);
}

#ifndef _WIN32
TEST_F(EventLogTest, LogFilesAndTheirFolderAreTheUsersOnly) {
  const std::string folder = dir_.file("state/durori/");
  ini_write_string(ini(), "LogFile", "sip", "1");
  event_log().open_files(ini(), folder);
  const std::string path = event_log().sip_file_path();
  event_log().close_files();
  namespace fs = std::filesystem;
  // The file is owner read and write only. Both created folders, including the intermediate
  // "state", are owner-only.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(dir_.file("state")).permissions() & fs::perms::all, fs::perms::owner_all);
}

// A link planted at the file's predictable name is never written through:
// no file is made, entries reach the list only, one line says why.
TEST_F(EventLogTest, ALinkAtTheLogFilesNameIsNotFollowed) {
  const std::string target = dir_.file("precious.txt");
  testing::write_file(target, "keep me");
  const std::time_t now = std::time(nullptr);
  for (int ahead = 0; ahead < 3; ++ahead) {  // this second and the next two
    const std::time_t t = now + ahead;
    std::tm local{};
    localtime_r(&t, &local);
    char name[64];
    // Same shape as the sip file name: two-digit year, month, day, hour, minute and second.
    std::snprintf(name, sizeof name, "sip_%02d%02d%02d_%02d%02d%02d.log", local.tm_year % 100, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::filesystem::create_symlink(target, dir_.file(name));
  }
  ini_write_string(ini(), "LogFile", "sip", "1");
  open_log_files();
  log_event("to the list only\n");
  // An empty path shows that no sip file was opened.
  EXPECT_EQ(event_log().sip_file_path(), "");
  event_log().close_files();
  EXPECT_EQ(read_file(target), "keep me");
  int lines = 0;
  for (int row = 0; row < event_log().list().row_count(); ++row) {
    lines += event_log().list().cell_text(row, kLogColumnEvent).find("the name is a link") != std::string::npos;
  }
  // The refusal is logged once, not once per entry.
  EXPECT_EQ(lines, 1);
}
#endif

TEST_F(EventLogTest, MissingSwitchesAreWrittenBackAsZero) {
  open_log_files();
  EXPECT_EQ(ini_get_string(ini(), "LogFile", "event", "x", 31), "0");
  EXPECT_EQ(ini_get_string(ini(), "LogFile", "sip", "x", 31), "0");
  EXPECT_TRUE(files_named("sip_").empty());
  EXPECT_TRUE(files_named("log_").empty());
}

TEST_F(EventLogTest, LongTextIsKeptUpTo2047CharactersInListAndFile) {
  ini_write_string(ini(), "LogFile", "sip", "1");
  open_log_files();
  std::string datagram(1536, 'd');
  // 17 characters of prefix plus 1536 of data is under the limit, so the whole text is kept.
  log_event("<%s>:%s", "10.0.0.7:10000", datagram.c_str());
  std::string huge(5000, 'h');
  log_event("%s", huge.c_str());
  std::string path = event_log().sip_file_path();
  event_log().close_files();

  EXPECT_EQ(event_log().list().cell_text(0, kLogColumnEvent), "<10.0.0.7:10000>:" + datagram);
  // The 5000 characters are cut to kEventTextMax, both in the list and in the file.
  EXPECT_EQ(event_log().list().cell_text(1, kLogColumnEvent), std::string(kEventTextMax, 'h'));
  std::string bytes = read_file(path);
  EXPECT_NE(bytes.find("<10.0.0.7:10000>:" + datagram + "\r\n"), std::string::npos);
  EXPECT_NE(bytes.find(std::string(kEventTextMax, 'h') + "\r\n"), std::string::npos);
  // No run of kEventTextMax + 1 'h's anywhere shows that the file got the cut text as well.
  EXPECT_EQ(bytes.find(std::string(kEventTextMax + 1, 'h')), std::string::npos);
}

TEST(DebugTrace, ReachesTheSinkCutAt1023Characters) {
  std::vector<std::string> traces;
  set_debug_trace_sink([&](std::string_view t) { traces.emplace_back(t); });
  debug_trace("scan start port=%d...\n", 10000);
  debug_trace("%s", std::string(3000, 'x').c_str());
  set_debug_trace_sink({});
  // With the sink cleared, this trace goes nowhere the test can see.
  debug_trace("not captured\n");
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_EQ(traces[0], "scan start port=10000...\n");
  // The 3000-character trace reaches the sink cut to 1023 characters.
  EXPECT_EQ(traces[1], std::string(1023, 'x'));
}

}  // namespace
}  // namespace durori

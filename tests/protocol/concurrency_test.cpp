// Several threads at once on the device table, the log and the list cap:
// announcements, acknowledgements, download progress, Clear, sorting and log
// entries. Each handler must happen as a whole, no update may be lost, no
// list may pass its cap, and no two sip lines may interleave.
#include "base/ini.h"
#include "base/program_paths.h"
#include "log/event_log.h"
#include "protocol/device_table.h"
#include "test_support.h"
#include "protocol/device_sort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace durori {
namespace {

// Zero-pads the phone number to 12 digits, e.g. 7 gives "000000000007", which fits the 16-byte
// buffer.
std::string mac_of(int phone) {
  char mac[16];
  std::snprintf(mac, sizeof mac, "%012d", phone);
  return mac;
}

// Every cell an announcement writes is derived from the MAC and a round
// number, so a row made of two announcements' halves is visible.
std::string announcement(int phone, int round) {
  // E.g. phone 3, round 5: ip ends ".5", host is "h000000000003", version and tON are "5".
  std::string m = mac_of(phone);
  std::string r = std::to_string(round);
  return "mac=" + m + ";ip=10.0." + std::to_string(phone % 250) + "." + r + ";host=h" + m +
         ";model=M" + std::to_string(phone % 5) + ";version=" + r + ";tON=" + r + ";";
}

// A row is whole when host is "h" plus its MAC, on-time equals version and ip ends with "." plus
// version; cells from two different rounds break at least one of these.
bool row_is_whole(const ListRows& rows, int row) {
  std::string mac(rows.cell(row, kColMac));
  std::string version(rows.cell(row, kColVer));
  if (rows.cell(row, kColHost) != "h" + mac) return false;
  if (rows.cell(row, kColOnTime) != version) return false;
  std::string ip(rows.cell(row, kColIpAddr));
  // The size check keeps the compare's start position inside the string.
  return ip.size() > version.size() && ip.compare(ip.size() - version.size() - 1, std::string::npos, "." + version) == 0;
}

// Four threads announce disjoint ranges of 200 phones each for 20 rounds, each followed by an
// acknowledgement and a progress report, while a sorter and a logger run until all announcers
// finish.
TEST(Concurrency, NoLostUpdatesWhileSortingAndAcknowledging) {
  DeviceTable table;
  constexpr int kPhonesPerThread = 200;
  constexpr int kThreads = 4;
  constexpr int kRounds = 20;
  std::atomic<bool> done{false};

  std::vector<std::thread> announcers;
  for (int t = 0; t < kThreads; ++t) {
    announcers.emplace_back([&, t] {
      for (int round = 1; round <= kRounds; ++round) {
        for (int i = 0; i < kPhonesPerThread; ++i) {
          int phone = t * kPhonesPerThread + i;
          table.handle_announcement(announcement(phone, round).c_str());
          // Sequence and message carry the round, so the last acknowledgement is recognisable in
          // the row.
          std::string ack = "[LDX-PT]mac=" + mac_of(phone) + ";seq=" + std::to_string(round) + ";msg=r" +
                            std::to_string(round) + ";";
          table.handle_acknowledgement(ack.c_str());
          table.set_download_progress(mac_of(phone), round, 0);
        }
      }
    });
  }
  std::thread sorter([&] {
    int columns[] = {kColIpAddr, kColModel, kColVer, kColOnTime, kColMac, kColCheck};
    // Cycles through six columns so every sort key is exercised against the writers.
    for (int i = 0; !done.load(); ++i) sort_devices_by_column(table, columns[i % 6]);
  });
  std::thread logger([&] {
    for (int i = 0; !done.load(); ++i) log_event("log entry %d\n", i);
  });
  for (auto& a : announcers) a.join();
  // Set only after all announcers joined, so sorting and logging overlap the whole run.
  done = true;
  sorter.join();
  logger.join();

  // 4 × 200 = 800 rows: a lost announcement or a duplicated MAC changes the count.
  ASSERT_EQ(table.list().row_count(), kThreads * kPhonesPerThread);
  EXPECT_LE(event_log().list().row_count(), kListRowCap);
  table.list().locked([&](const ListRows& rows) {
    std::map<std::string, int> seen;
    for (int row = 0; row < rows.row_count(); ++row) {
      EXPECT_TRUE(row_is_whole(rows, row)) << row;
      // Round 20 is each thread's last, so every row must hold its values; an earlier value means
      // an update was lost.
      EXPECT_EQ(rows.cell(row, kColVer), std::to_string(kRounds));
      EXPECT_EQ(rows.cell(row, kColRseq), std::to_string(kRounds));
      EXPECT_EQ(rows.cell(row, kColNotify), std::to_string(kRounds));  // the last progress report
      ++seen[std::string(rows.cell(row, kColMac))];
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kPhonesPerThread));  // one row per MAC
  });
}

// Three threads announce 3000 phones each while a clearer empties and re-sorts the table every 3
// ms and a watcher checks, under the lock, that every row is whole and the count stays within the
// cap.
TEST(Concurrency, ClearsAndTheCapNeverTearARow) {
  DeviceTable table;
  std::atomic<bool> done{false};
  std::atomic<int> max_rows{0};
  std::vector<std::thread> announcers;
  for (int t = 0; t < 3; ++t) {
    announcers.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) table.handle_announcement(announcement(t * 3000 + i, i % 7 + 1).c_str());
    });
  }
  std::thread clearer([&] {
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      table.clear();
      sort_devices_by_column(table, kColMac);
    }
  });
  std::thread watcher([&] {
    while (!done.load()) {
      table.list().locked([&](const ListRows& rows) {
        int n = rows.row_count();
        // Only the watcher writes max_rows, so the load-then-store cannot lose a larger value.
        if (n > max_rows.load()) max_rows = n;
        for (int row = 0; row < n; ++row) EXPECT_TRUE(row_is_whole(rows, row));
      });
    }
  });
  for (auto& a : announcers) a.join();
  done = true;
  clearer.join();
  watcher.join();
  // The cap is checked on every observed state and on the final one.
  EXPECT_LE(max_rows.load(), kListRowCap);
  EXPECT_LE(table.list().row_count(), kListRowCap);
}

TEST(Concurrency, SipLinesOfDifferentThreadsNeverInterleave) {
  testing::TempDir dir;
  // Turns on the sip log file, so each log entry is also written to a file whose path is read
  // back.
  ini_write_string(dir.file("durori.ini"), "LogFile", "sip", "1");
  event_log().open_files(dir.file("durori.ini"), dir.dir());
  std::string path = event_log().sip_file_path();
  ASSERT_FALSE(path.empty());

  constexpr int kThreads = 4;
  constexpr int kEntries = 1500;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kEntries; ++i) log_event("<thread %d> entry %d of a line long enough to be split\n", t, i);
    });
  }
  for (auto& w : writers) w.join();
  event_log().close_files();

  std::string bytes = testing::read_file(path);
  // A record is a timestamp with milliseconds, then the message with its own newline, then CRLF; a
  // line split by another thread's write fails the match.
  std::regex line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}<thread (\d)> entry (\d+) of a line long enough to be split\n)");
  std::map<int, int> next_entry;
  size_t lines = 0;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    std::smatch m;
    std::string text = bytes.substr(start, end - start);
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    int thread = std::stoi(m[1]);
    // Each thread's entries must appear complete and in its own order, counted from 0.
    EXPECT_EQ(std::stoi(m[2]), next_entry[thread]++);  // each thread's lines in its own order
    ++lines;
    start = end + 2;
  }
  EXPECT_EQ(lines, static_cast<size_t>(kThreads * kEntries));
  // 6000 entries exceed the cap, so the shared log list must sit exactly at it; clearing
  // afterwards leaves the process-wide log empty for later tests.
  EXPECT_EQ(event_log().list().row_count(), kListRowCap);
  clear_log_list();
}

}  // namespace
}  // namespace durori

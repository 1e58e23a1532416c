// The phones downloading now, as closing waits for them or asks about them:
// a phone counts from its first block served until the last byte of its
// file is served or it has asked nothing for the stall time; requests
// answered without data never count; a flood of new MACs never grows the
// table. And the exit question's text for none, one and several phones, and
// a Runtime whose orders have stopped: it refuses job requests and the
// device menu's orders, and still counts the phones downloading.
#include "engine/download_watch.h"
#include "engine/exit_question.h"
#include "engine/runtime.h"
#include "log/event_log.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace durori {
namespace {

using namespace std::chrono_literals;

const UpdateTime t0 = UpdateClock::now();

ChunkServed block(std::string_view mac, std::int64_t addr, std::int64_t size, std::int64_t file_size) {
  const std::int64_t served = std::min(addr + size, file_size);
  return ChunkServed{mac, "T21.gzf", addr + size, served > addr ? served : 0, file_size};
}

TEST(DownloadWatch, APhoneDownloadsUntilItsLastByteOrUntilItStalls) {
  DownloadWatch watch(10s);
  EXPECT_EQ(watch.downloading(t0), 0);
  watch.chunk_served(block("0A1B2C000001", 0, 1024, 4096), t0);
  watch.chunk_served(block("0A1B2C000002", 0, 1024, 4096), t0);
  watch.chunk_served(block("0A1B2C000002", 1024, 1024, 4096), t0 + 1s);  // the same phone again
  EXPECT_EQ(watch.downloading(t0 + 1s), 2);

  // Phone 1's last block (asked beyond the end, cut to it): done.
  watch.chunk_served(block("0A1B2C000001", 3072, 2048, 4096), t0 + 2s);
  EXPECT_EQ(watch.downloading(t0 + 2s), 1);
  // Phone 2 asks nothing more: downloading for the stall time after its last request.
  EXPECT_EQ(watch.downloading(t0 + 10s), 1);
  EXPECT_EQ(watch.downloading(t0 + 11s), 0);
  // It comes back before anything replaced it: downloading again.
  watch.chunk_served(block("0A1B2C000002", 2048, 1024, 4096), t0 + 20s);
  EXPECT_EQ(watch.downloading(t0 + 20s), 1);
}

TEST(DownloadWatch, RequestsAnsweredWithoutDataAndOneBlockFilesNeverCount) {
  DownloadWatch watch(10s);
  watch.chunk_served(ChunkServed{"0A1B2C000001", "absent.gzf", 1024, 0, -1}, t0);  // no such file
  watch.chunk_served(block("0A1B2C000002", 8192, 1024, 4096), t0);                  // past the end
  watch.chunk_served(block("0A1B2C000003", 0, 1024, 300), t0);                      // the whole file at once
  watch.chunk_served(block("", 0, 1024, 4096), t0);
  EXPECT_EQ(watch.downloading(t0), 0);
  EXPECT_EQ(watch.followed(), 0u);
}

TEST(DownloadWatch, AFloodOfNewMacsNeverGrowsTheTable) {
  DownloadWatch watch(10s);
  char mac[16];
  for (int i = 0; i < 5000; ++i) {
    std::snprintf(mac, sizeof mac, "0A1B2C%06X", i);
    watch.chunk_served(block(mac, 0, 1024, 1 << 20), t0 + std::chrono::milliseconds(i));
  }
  EXPECT_EQ(watch.followed(), DownloadWatch::kCapacity);
  EXPECT_EQ(watch.downloading(t0 + 5s), static_cast<int>(DownloadWatch::kCapacity));
  // Once they have expired, a new phone takes an expired place.
  watch.chunk_served(block("0A1B2CFFFFFF", 0, 1024, 1 << 20), t0 + 60s);
  EXPECT_EQ(watch.downloading(t0 + 60s), 1);
  EXPECT_LE(watch.followed(), DownloadWatch::kCapacity);
}

TEST(ExitQuestion, AsksOnlyWhilePhonesDownload) {
  EXPECT_FALSE(exit_question(0));
  struct Case {
    int phones;
    const char* text;
  } cases[] = {
      {1, "1 phone is downloading firmware. Closing now interrupts it."},
      {3, "3 phones are downloading firmware. Closing now interrupts them."},
  };
  for (const Case& c : cases) {
    const std::optional<ExitQuestion> question = exit_question(c.phones);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text, c.text);
    EXPECT_EQ(question->close_anyway, "Close anyway");
    EXPECT_EQ(question->cancel, "Cancel");
  }
}

TEST(StopOrders, NoOrderLeavesOnceOrdersAreStoppedWhileDownloadsAreStillCounted) {
  testing::TempDir dir;
  RuntimeConfig config;
  config.ini_path = dir.file("durori.ini");
  config.firmware_dir = dir.path().string() + "/";
  config.make_firmware_folder = false;
  config.list_cards = [] { return std::vector<NetworkCard>{}; };
  config.bind = BindSettings{};
  config.scan_at_start = false;
  Runtime runtime(std::move(config));
  runtime.devices().handle_announcement("mac=0A1B2C000001;ip=10.231.1.1;host=phone1;version=1.0;");
  runtime.downloads().chunk_served(block("0A1B2C000001", 0, 1024, 4096), UpdateClock::now());
  EXPECT_FALSE(runtime.orders_stopped());

  runtime.stop_orders();
  EXPECT_TRUE(runtime.orders_stopped());
  for (int job : {kCmdUpdateAll, kCmdRebootAll, kCmdBcTestAll, kCmdUcTestAll}) runtime.request_job(job);
  JobRequests& jobs = runtime.transmitter().jobs();
  EXPECT_FALSE(jobs.update.load() || jobs.reboot.load() || jobs.broadcast_test.load() || jobs.unicast_test.load());
  const int seq = runtime.endpoint().command_sequence.load();
  for (int order : {kCmdReboot, kCmdDhcp, kCmdDefaultIp, kCmdUpdate, kCmdBcTest}) {
    EXPECT_EQ(runtime.device_command(order, std::string("0A1B2C000001"), -1), 0) << order;
  }
  EXPECT_EQ(runtime.endpoint().command_sequence.load(), seq) << "no order was numbered";
  ListTable& log = event_log().list();
  ASSERT_GT(log.row_count(), 0);
  EXPECT_EQ(log.cell_text(log.row_count() - 1, kLogColumnEvent), "the program is closing: no more orders are sent\n");

  // Nothing is ticked: this test opens no socket.
  EXPECT_EQ(runtime.downloading_phones(), 1);
  EXPECT_EQ(exit_question(runtime)->text, "1 phone is downloading firmware. Closing now interrupts it.");
  EXPECT_TRUE(runtime.stop_workers());
}

}  // namespace
}  // namespace durori

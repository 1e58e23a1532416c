// The receive path allocates nothing once the lists are full: announcements
// from known and new phones (a new one at the cap pushes row 0 out),
// acknowledgements with their log entries, chunk requests and junk all run
// on the rows and buffers that are already there.
#include "base/program_paths.h"
#include "firmware/chunk_service.h"
#include "firmware/firmware_list.h"
#include "firmware/firmware_name.h"
#include "log/event_log.h"
#include "protocol/receive_worker.h"
#include "test_support.h"

#include "allocation_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace durori {
namespace {

std::string announcement(int phone, int round) {
  char text[256];
  std::snprintf(text, sizeof text,
                "[broadcast]tc=1;ip=10.0.%d.%d;webport=80;mask=255.255.0.0;gate=10.0.0.1;mac=AB%010d;"
                "host=phone-%d;model=T%d;version=1.%d;pcb=A1;rom=R1;logo=0;phone=2;tON=%d;",
                phone / 250, phone % 250, phone, phone, 20 + phone % 3, round % 9, round % 100000);
  return text;
}

TEST(ReceivePath, AllocatesNothingOnceTheListsAreFull) {
  testing::TempDir dir;
  set_firmware_folder(program_paths_in(dir.dir()).firmware_dir);
  gzf_make_folder();
  std::string image = "[PT-GZF]version:2.0\r\npcb:A1\r\nrom:R1\r\nline:2\r\nlogo:0\r\n\r\n";
  image.resize(8192, 'x');
  testing::write_file(firmware_folder() + "fw.gzf", image);

  DeviceTable devices;
  FirmwareList firmware;
  gzf_attach_match(devices, firmware);
  gzf_rescan(firmware, devices);
  clear_log_list();

  // Builds every datagram first: the test's own strings are not the tool's.
  std::vector<std::string> datagrams;
  for (int round = 0; round < 4; ++round) {
    for (int phone = 0; phone < 1500; ++phone) {
      datagrams.push_back(announcement(phone, round));
      char text[160];
      std::snprintf(text, sizeof text, "[LDX-PT]mac=AB%010d;seq=%d;ack=1;msg=update ok;", phone, round);
      datagrams.emplace_back(text);
      std::snprintf(text, sizeof text, "[LDX-GZF]mac=AB%010d;seq=%d;gzf=fw.gzf;addr=%d;size=1024;", phone,
                    round, (phone * 1024) % 8192);
      datagrams.emplace_back(text);
      datagrams.emplace_back("[junk]" + std::to_string(phone));
    }
  }
  char reply[kReplyBufferSize];
  Ipv4Endpoint peer{0x0100000A, 10000};
  const ChunkRequestHandler chunks = [&](const char* request, char (&out)[kReplyBufferSize]) {
    return gzf_serve_chunk(request, out, devices);
  };
  auto run = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) handle_datagram(devices, chunks, datagrams[i].c_str(), peer, reply);
  };
  // Warm up: two rounds fill both lists past their caps.
  size_t half = datagrams.size() / 2;
  run(0, half);
  ASSERT_EQ(devices.list().row_count(), kListRowCap);
  ASSERT_EQ(event_log().list().row_count(), kListRowCap);

  long before = testing::allocations_so_far();
  run(half, datagrams.size());
  EXPECT_EQ(testing::allocations_so_far() - before, 0) << "allocations on the receive path";
  EXPECT_EQ(devices.list().row_count(), kListRowCap);
  EXPECT_NE(devices.find_row("AB0000001499"), -1);
  clear_log_list();
}

}  // namespace
}  // namespace durori

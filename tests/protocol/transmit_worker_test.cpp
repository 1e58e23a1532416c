// The batch jobs run directly on a test thread, without a socket (their
// orders fail silently): the update's passes counted, not timed (a phone
// that answers the job's seq or its negation is unchecked by the next pass,
// which then sends nothing and ends the job without the one-second wait),
// and every trace and file-size lookup of the jobs made outside the device
// table's lock.
#include "protocol/transmit_worker.h"

#include "log/debug_trace.h"
#include "protocol/message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace durori {
namespace {

constexpr char kMac[] = "001122334455";

// A device table with one phone, its firmware file named, checked or not.
void one_phone(DeviceTable& devices, bool checked) {
  devices.handle_announcement("mac=001122334455;ip=10.0.0.5;");
  devices.list().set_cell(0, kColGzFile, "fw.gzf");
  devices.list().set_check(0, checked);
}

void answer(DeviceTable& devices, int sign) {
  const int S = parse_decimal(devices.list().cell_text(0, kColTseq).c_str());
  devices.handle_acknowledgement(
      ("[LDX-PT]mac=" + std::string(kMac) + ";seq=" + std::to_string(sign * S) + ";ack=1;msg=ok;").c_str());
}

TEST(UpdateJob, ThePassAfterEveryPhoneAnsweredSendsNothingAndEndsTheJob) {
  const struct {
    const char* label;
    bool checked;
    int answer_sign;  // the phone answers seq * sign after the first order; 0: no phone to answer
    int passes;
    int waits;
  } cases[] = {
      {"no checked row: a first pass that sends nothing", false, 0, 1, 0},
      {"the phone answers with the job's seq", true, +1, 2, 1},
      {"the phone answers with the negated seq", true, -1, 2, 1},
  };
  for (const auto& c : cases) {
    DeviceTable devices;
    one_phone(devices, c.checked);
    UdpEndpoint endpoint;
    std::atomic<int> orders{0};
    TransmitWorker worker(endpoint, devices, [&](const char*) {
      ++orders;
      return 100;
    });
    std::thread job([&] { worker.send_update_to_checked(); });
    if (c.answer_sign != 0) {
      while (orders.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      answer(devices, c.answer_sign);  // during the wait after the first pass
    }
    job.join();
    EXPECT_EQ(worker.last_update_passes().passes, c.passes) << c.label;
    EXPECT_EQ(worker.last_update_passes().waits, c.waits) << c.label;
    EXPECT_EQ(orders.load(), c.checked ? 1 : 0) << c.label;
    EXPECT_FALSE(devices.list().is_checked(0)) << c.label;
  }
}

TEST(BatchJobs, TraceAndReadFileSizesOutsideTheTableLock) {
  DeviceTable devices;
  one_phone(devices, true);
  UdpEndpoint endpoint;
  std::mutex mutex;
  std::vector<std::string> under_lock;
  std::vector<std::string> traces;
  const DebugTraceSink previous = set_debug_trace_sink([&](std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex);
    traces.emplace_back(text);
    if (devices.list().held_by_this_thread()) under_lock.emplace_back(text);
  });
  TransmitWorker worker(endpoint, devices, [&](const char*) {
    if (devices.list().held_by_this_thread()) {
      std::lock_guard<std::mutex> lock(mutex);
      under_lock.emplace_back("file size");
    }
    answer(devices, 1);  // so that the update ends after its second pass
    return 100;
  });
  worker.send_update_to_checked();
  devices.list().set_check(0, true);
  worker.send_reboot_to_checked();
  worker.send_unicast_test_to_all();
  worker.send_broadcast_test_to_all();
  set_debug_trace_sink(previous);

  EXPECT_TRUE(under_lock.empty()) << under_lock.front();
  EXPECT_EQ(traces, (std::vector<std::string>{"send_upate_all_checked()\n", "send upate a checked, y=0\n",
                                              "send_reboot_all_checked()\n", "send reboot_a_checked, y=0\n",
                                              "send_uc_test_all_checked()\n", "send_uc_test_a_checked, y=0\n",
                                              "send_bc_test_all_checked()\n", "send_bc_test_a_checked, y=0\n"}));
}

}  // namespace
}  // namespace durori

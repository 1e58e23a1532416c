// The batch jobs run directly on a test thread, without a socket (their
// orders fail silently): the update's passes counted, not timed (a phone
// that answers the job's seq or its negation is unchecked by the next pass,
// which then sends nothing and ends the job without the one-second wait),
// and every trace and file-size lookup of the jobs made outside the device
// table's lock.
#include "protocol/transmit_worker.h"

#include "log/debug_trace.h"
#include "log/event_log.h"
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

// The update orders the event log shows, in order.
std::vector<std::string> logged_update_orders() {
  std::vector<std::string> orders;
  ListTable& log = event_log().list();
  for (int row = 0; row < log.row_count(); ++row) {
    const std::string text = log.cell_text(row, kLogColumnEvent);
    if (text.find("[PT-LDX][UPDATE]") != std::string::npos) orders.push_back(text);
  }
  return orders;
}

void add_phone(DeviceTable& devices, const std::string& mac, const std::string& ip, bool checked) {
  devices.handle_announcement(("mac=" + mac + ";ip=" + ip + ";").c_str());
  const int row = devices.find_row(mac);
  devices.list().set_cell(row, kColGzFile, "fw.gzf");
  devices.list().set_check(row, checked);
}

TEST(UpdateJob, OrdersOnlyThePhonesTickedAtItsStartAndAlwaysWithItsOwnSeq) {
  // A and C are ticked when the job starts, B is not. Right after the job
  // took its phones, B is ticked (as a new announcement's match would) and
  // the table is cleared; A comes back in a new row, C never does.
  const struct {
    const char* label;
    bool a_answered_before;  // A had answered the job before its row went
    int a_orders;
  } cases[] = {
      {"A comes back and is ordered as before", false, 1},
      {"A had answered: its new row is only unticked", true, 0},
  };
  for (const auto& c : cases) {
    clear_log_list();
    DeviceTable devices;
    add_phone(devices, "0000000000AA", "10.0.0.1", true);
    add_phone(devices, "0000000000BB", "10.0.0.2", false);
    add_phone(devices, "0000000000CC", "10.0.0.3", true);
    UdpEndpoint endpoint;
    TransmitWorker worker(endpoint, devices, [](const char*) { return 100; });
    std::vector<std::pair<std::string, bool>> not_ordered;
    UpdateOrderHooks hooks;
    hooks.job_started = [&](int, const std::vector<UpdateOrderNote>& phones) {
      ASSERT_EQ(phones.size(), 2u);
      devices.list().set_check(devices.find_row("0000000000BB"), true);
      devices.clear();
      add_phone(devices, "0000000000BB", "10.0.0.2", true);
      add_phone(devices, "0000000000AA", "10.0.0.1", true);
    };
    hooks.answered = [&](int, std::string_view mac) { return c.a_answered_before && mac == "0000000000AA"; };
    hooks.not_ordered = [&](int, std::string_view mac, bool row_gone) { not_ordered.emplace_back(mac, row_gone); };
    worker.set_update_hooks(hooks);

    std::thread job([&] { worker.send_update_to_checked(); });
    if (c.a_orders > 0) {
      // Once the first order left (the file sizes of the job's notes are
      // looked up before it, so the order itself is waited for).
      while (logged_update_orders().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const int row = devices.find_row("0000000000AA");
      const int S = parse_decimal(devices.list().cell_text(row, kColTseq).c_str());
      devices.handle_acknowledgement(("[LDX-PT]mac=0000000000AA;seq=" + std::to_string(S) + ";ack=1;msg=ok;").c_str());
    }
    job.join();

    const std::vector<std::string> sent = logged_update_orders();
    ASSERT_EQ(sent.size(), static_cast<size_t>(c.a_orders)) << c.label;
    const int S = endpoint.command_sequence.load();
    for (const std::string& order : sent) {
      EXPECT_EQ(order, "10.0.0.1:10000 <- [PT-LDX][UPDATE]seq=" + std::to_string(S) +
                           ";mac=0000000000AA;gzf=fw.gzf;len=100;\n")
          << c.label;
    }
    EXPECT_EQ(devices.list().cell_text(devices.find_row("0000000000AA"), kColTseq), std::to_string(S)) << c.label;
    EXPECT_FALSE(devices.list().is_checked(devices.find_row("0000000000AA"))) << c.label;
    EXPECT_TRUE(devices.list().is_checked(devices.find_row("0000000000BB"))) << c.label << ": not the job's";
    EXPECT_EQ(devices.list().cell_text(devices.find_row("0000000000BB"), kColTseq), "") << c.label;
    EXPECT_EQ(not_ordered, (std::vector<std::pair<std::string, bool>>{{"0000000000CC", true}})) << c.label;
  }
}

TEST(UpdateJob, APhoneUntickedBeforeItsOrderIsNotOrderedAndNamedSo) {
  clear_log_list();
  DeviceTable devices;
  add_phone(devices, "0000000000AA", "10.0.0.1", true);
  UdpEndpoint endpoint;
  TransmitWorker worker(endpoint, devices, [](const char*) { return 100; });
  std::vector<std::pair<std::string, bool>> not_ordered;
  UpdateOrderHooks hooks;
  hooks.job_started = [&](int, const std::vector<UpdateOrderNote>&) { devices.list().set_check(0, false); };
  hooks.not_ordered = [&](int, std::string_view mac, bool row_gone) { not_ordered.emplace_back(mac, row_gone); };
  worker.set_update_hooks(hooks);
  worker.send_update_to_checked();
  EXPECT_TRUE(logged_update_orders().empty());
  EXPECT_EQ(not_ordered, (std::vector<std::pair<std::string, bool>>{{"0000000000AA", false}}));
}

TEST(BatchJobs, ARebootOrdersTheNamedPhonesOrElseThoseTickedAtItsStart) {
  DeviceTable devices;
  add_phone(devices, "0000000000AA", "10.0.0.1", true);
  add_phone(devices, "0000000000BB", "10.0.0.2", false);
  add_phone(devices, "0000000000CC", "10.0.0.3", false);
  UdpEndpoint endpoint;
  TransmitWorker worker(endpoint, devices, [](const char*) { return 100; });
  auto reboots = [] {
    std::vector<std::string> macs;
    ListTable& log = event_log().list();
    for (int row = 0; row < log.row_count(); ++row) {
      const std::string text = log.cell_text(row, kLogColumnEvent);
      const size_t at = text.find("[PT-LDX][REBOOT]");
      if (at != std::string::npos) macs.push_back(text.substr(text.find("mac=", at) + 4, 12));
    }
    return macs;
  };
  clear_log_list();
  worker.send_reboot_to_checked();
  EXPECT_EQ(reboots(), std::vector<std::string>{"0000000000AA"});

  clear_log_list();
  worker.jobs().choose_phones({"0000000000BB", "0000000000CC"});
  worker.send_reboot_to_checked();
  EXPECT_EQ(reboots(), (std::vector<std::string>{"0000000000BB", "0000000000CC"}));
  EXPECT_FALSE(devices.list().is_checked(devices.find_row("0000000000AA")));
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

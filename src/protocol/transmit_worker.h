// The transmit worker: a thread that looks at four job flags every
// 200 ms and runs one batch job at a time, in the order update, reboot,
// unicast test, broadcast test. The toolbar buttons only raise a flag; a
// press of the same button while its job runs is absorbed when the job ends
// and clears its flag, a press of another button is served in a later period.
//
// Each job numbers itself once from the command sequence counter (S) and
// visits the rows it found when it started, in list order. It remembers
// those rows by their MAC and finds each again before every step, so a sort
// or a Clear during a job never turns a step to another phone; a phone whose
// row is gone is skipped.
//
//   update:    marks the checked rows (tseq = S, rseq = 0), then up to five
//              passes one second apart: a checked row whose phone answered S
//              (or -S) is unchecked, every other checked row is sent the
//              update order again. The job ends early after a pass that had
//              nothing left to send.
//   reboot:    the broadcast reboot order, once, to every checked row.
//   uc / bc test: the test order, once, to every row (unicast to the row's
//              address, or broadcast), checked or not.
//
// Pacing: 13 ms after a test or update datagram, 20 ms after a reboot. Each
// datagram sent is written to the event log as "<target> <- <text>". A stop
// request ends the job at its next wait, so the worker ends with the program.
// The update job tells the layer above which phones it ordered and when its
// passes are over (UpdateOrderHooks).
#pragma once

#include "protocol/device_table.h"
#include "protocol/udp_endpoint.h"
#include "protocol/update_order_note.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace durori {

// The size in bytes of a firmware file of the firmware folder, named as the
// device row names it; 0 when there is no such file. The layer above
// connects the firmware folder.
using FirmwareSizeLookup = std::function<int(const char* name)>;

// The four job request flags, raised by the GUI and cleared by the worker.
struct JobRequests {
  std::atomic<bool> update{false};
  std::atomic<bool> reboot{false};
  std::atomic<bool> unicast_test{false};
  std::atomic<bool> broadcast_test{false};
};

// True when the row's "rseq" is not 0 and equals its "tseq" or its negation.
bool is_update_acknowledged(const ListRows& rows, int row);

class TransmitWorker {
 public:
  TransmitWorker(UdpEndpoint& endpoint, DeviceTable& devices, FirmwareSizeLookup firmware_size);
  ~TransmitWorker();
  TransmitWorker(const TransmitWorker&) = delete;
  TransmitWorker& operator=(const TransmitWorker&) = delete;

  // Starts the thread and returns once it is running.
  void start();
  // Stops the thread: a running job ends at its next wait (bounded waits).
  void stop();

  // Set before start(); only the batch update's hooks are used here.
  void set_update_hooks(UpdateOrderHooks hooks) { update_hooks_ = std::move(hooks); }

  JobRequests& jobs() { return jobs_; }
  WorkerControl& control() { return control_; }
  bool thread_ended() const;

  // The jobs; normally run by the worker thread, callable directly in tests.
  void send_update_to_checked();
  void send_reboot_to_checked();
  void send_unicast_test_to_all();
  void send_broadcast_test_to_all();

 private:
  enum class OrderKind { Reboot, UnicastTest, BroadcastTest };

  // Waits ms milliseconds; false (at once) when a stop was requested.
  bool wait_ms(int ms);
  // The thread body.
  void run();
  void job_loop();
  void send_once_to_rows(OrderKind kind);
  // One update step for the row named by mac: unchecks it when its phone
  // has answered, otherwise sends the order. Returns true when the row
  // counts as sent (a missing file sends nothing but still counts).
  bool send_update_step(const std::string& mac);

  UdpEndpoint& endpoint_;
  DeviceTable& devices_;
  FirmwareSizeLookup firmware_size_;
  UpdateOrderHooks update_hooks_;
  JobRequests jobs_;
  WorkerControl control_;
  std::thread thread_;
  std::atomic<bool> thread_exited_{true};  // false from start until the thread's last act
  std::mutex wait_mutex_;
  std::condition_variable wait_wake_;
};

}  // namespace durori

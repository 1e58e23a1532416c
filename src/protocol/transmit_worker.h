// The transmit worker: a thread that looks at four job flags every
// 200 ms and runs one batch job at a time, in the order update, reboot,
// unicast test, broadcast test. The toolbar buttons only raise a flag; a
// press of the same button while its job runs is absorbed when the job ends
// and clears its flag, a press of another button is served in a later period.
//
// Each job numbers itself once from the command sequence counter (S) and
// visits the rows it took when it started, in list order: an update or a
// reboot the rows ticked then, a test every row. It remembers those rows by
// their MAC and finds each again before every step, so a sort or a Clear
// during a job never turns a step to another phone; a phone whose row is
// gone, or whose tick was cleared since, is skipped. A phone ticked after
// the job started is never ordered by it.
//
//   update:    marks the checked rows (tseq = S, rseq = 0), then up to five
//              passes one second apart: a checked row whose phone answered S
//              (or -S) is unchecked, every other checked row is sent the
//              update order again, always with seq S. A phone of the job
//              that comes back in a new row after a Clear is marked again
//              and ordered as before (unticked instead when it had already
//              answered); a row that another order took over (its "tseq" no
//              longer S) is left to that order. The job ends early after a
//              pass that had nothing left to send.
//   reboot:    the broadcast reboot order, once, to every row ticked when
//              the job started and still ticked.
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
#include <vector>

namespace durori {

// The size in bytes of a firmware file of the firmware folder, named as the
// device row names it; 0 when there is no such file. The layer above
// connects the firmware folder.
using FirmwareSizeLookup = std::function<int(const char* name)>;

// The four job request flags, raised by the GUI and cleared by the worker,
// and the phones a caller may name for the next update or reboot job.
struct JobRequests {
  std::atomic<bool> update{false};
  std::atomic<bool> reboot{false};
  std::atomic<bool> unicast_test{false};
  std::atomic<bool> broadcast_test{false};

  // Names the phones (by the text of their "mac" cell) that the next update
  // or reboot job orders, ticking their rows when it starts, instead of the
  // rows ticked then. Call before raising the flag.
  void choose_phones(std::vector<std::string> macs);
  // The phones named for the job starting now (empty: none were), once.
  std::vector<std::string> take_chosen_phones();

 private:
  std::mutex chosen_mutex_;
  std::vector<std::string> chosen_;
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

  // What the last update job did: the passes it ran and the one-second
  // waits between them (tests read them once the job has ended).
  struct UpdatePasses {
    int passes = 0;
    int waits = 0;
  };
  UpdatePasses last_update_passes() const { return {update_passes_.load(), update_waits_.load()}; }

  // The jobs; normally run by the worker thread, callable directly in tests.
  void send_update_to_checked();
  void send_reboot_to_checked();
  void send_unicast_test_to_all();
  void send_broadcast_test_to_all();

 private:
  enum class OrderKind { Reboot, UnicastTest, BroadcastTest };
  // What one update step did for a phone of the job.
  enum class UpdateStep { kSent, kAnswered, kUnticked, kRowGone, kTakenOver };

  // Waits ms milliseconds; false (at once) when a stop was requested.
  bool wait_ms(int ms);
  // The thread body.
  void run();
  void job_loop();
  void send_once_to_rows(OrderKind kind);
  // One update step of job S for the row named by mac: unchecks it when its
  // phone has answered, otherwise sends the order (kSent also when a missing
  // file sent nothing).
  UpdateStep send_update_step(const std::string& mac, int S, const char* S_text);

  UdpEndpoint& endpoint_;
  DeviceTable& devices_;
  FirmwareSizeLookup firmware_size_;
  UpdateOrderHooks update_hooks_;
  JobRequests jobs_;
  WorkerControl control_;
  std::thread thread_;
  std::atomic<bool> thread_exited_{true};  // false from start until the thread's last act
  std::atomic<int> update_passes_{0};
  std::atomic<int> update_waits_{0};
  std::mutex wait_mutex_;
  std::condition_variable wait_wake_;
};

}  // namespace durori

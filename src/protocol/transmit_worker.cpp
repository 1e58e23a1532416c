/*
 * The transmit thread's job loop and its four batch jobs. start launches run and waits until the
 * thread clears control_.start. job_loop then polls the flags every period through wait_ms, which
 * a stop cuts short via the condition variable. Each job gets its number S and its MAC list from
 * begin_job. Each step finds its row again under the table's lock and builds the datagram there,
 * then traces, sends and logs outside the lock. The update job repeats passes and reports to the
 * layer above through update_hooks_.
 */
#include "protocol/transmit_worker.h"

#include "log/debug_trace.h"
#include "log/event_log.h"
#include "base/ipv4.h"
#include "base/sleep.h"
#include "protocol/message.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace durori {
namespace {

// The worker's name as its debug traces give it.
constexpr char kWorkerName[] = "tUdpTx";
// Room for one order datagram, written by MessageWriter into stack buffers of this size.
constexpr size_t kDatagramBufferSize = 256;
constexpr int kTestPacingMs = 13;
constexpr int kRebootPacingMs = 20;
constexpr int kUpdatePacingMs = 13;
constexpr int kPassIntervalMs = 1000;
// The update job's most passes, each followed by a kPassIntervalMs wait when it sent anything.
constexpr int kUpdatePasses = 5;
constexpr int kPollPeriodMs = 200;

// The acknowledgement test reads "tseq" and "rseq" with room for 14
// characters and the terminator.
int read_seq_cell(const ListRows& rows, int row, int column) {
  char cell[kCellBufferSize];
  rows.get_cell(row, column, cell);
  // Cuts the text to its first 14 characters before parsing.
  cell[14] = '\0';
  return parse_decimal(cell);
}

// The rows a job visits, by MAC, in list order, and the job's number S.
struct JobRows {
  int S = 0;
  std::vector<std::string> macs;
};

// Numbers a job and takes the rows it visits: every row, or only the
// phones chosen now (an update or reboot orders the phones chosen when it
// starts, never one ticked later): the rows named by the caller, ticked
// here, or else the rows ticked now.
JobRows begin_job(UdpEndpoint& endpoint, DeviceTable& devices, const char* trace, bool ticked_only,
                  const std::vector<std::string>& named = {}) {
  // Three cases decide the job's rows. With ticked_only and names given, exactly the named rows
  // end up ticked (every other row is unticked) and only they are taken. With ticked_only alone,
  // the rows ticked now are taken. Without ticked_only, every row is taken and the names are
  // ignored.
  JobRows job;
  // S is taken once per job; every order of the job carries it.
  job.S = advance_command_sequence(endpoint);
  devices.list().locked([&](ListRows& rows) {
    int n = rows.row_count();
    job.macs.reserve(static_cast<size_t>(n));
    for (int row = 0; row < n; ++row) {
      if (ticked_only && !named.empty()) {
        const std::string_view mac = rows.cell(row, kColMac);
        const bool chosen = std::find(named.begin(), named.end(), mac) != named.end();
        rows.set_check(row, chosen);
        if (chosen) job.macs.emplace_back(mac);
      } else if (!ticked_only || rows.is_checked(row)) {
        job.macs.emplace_back(rows.cell(row, kColMac));
      }
    }
  });
  debug_trace("%s", trace);
  return job;
}

void log_sent(Ipv4Endpoint target, const char* text) {
  // Room for the longest dotted address with a colon and a five-digit port, plus the terminator.
  char target_text[24];
  format_addr_text(target_text, sizeof target_text, target.address, target.port);
  log_event("%s <- %s\n", target_text, text);
}

}  // namespace

void JobRequests::choose_phones(std::vector<std::string> macs) {
  std::lock_guard<std::mutex> lock(chosen_mutex_);
  chosen_ = std::move(macs);
}

std::vector<std::string> JobRequests::take_chosen_phones() {
  std::lock_guard<std::mutex> lock(chosen_mutex_);
  std::vector<std::string> taken;
  // Swapping empties the stored list, so the names serve one job only and a later take returns
  // empty.
  taken.swap(chosen_);
  return taken;
}

bool is_update_acknowledged(const ListRows& rows, int row) {
  int rseq = read_seq_cell(rows, row, kColRseq);
  int tseq = read_seq_cell(rows, row, kColTseq);
  // An rseq of 0 means not yet answered, so a row whose tseq is 0 never counts as acknowledged.
  if (rseq == 0) return false;
  // Negates in unsigned arithmetic so the lowest int wraps instead of overflowing. Example: with
  // tseq 7, an rseq of 7 or -7 is acknowledged.
  int negated = static_cast<int>(0u - static_cast<unsigned>(tseq));
  return rseq == tseq || rseq == negated;
}

TransmitWorker::TransmitWorker(UdpEndpoint& endpoint, DeviceTable& devices, FirmwareSizeLookup firmware_size)
    : endpoint_(endpoint), devices_(devices), firmware_size_(std::move(firmware_size)) {}

TransmitWorker::~TransmitWorker() { release_worker_thread(thread_, thread_ended()); }

bool TransmitWorker::thread_ended() const { return thread_exited_.load(); }

bool TransmitWorker::wait_ms(int ms) {
  std::unique_lock<std::mutex> lock(wait_mutex_);
  // The predicate is checked before blocking, so a stop already requested returns false at once.
  return !wait_wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return control_.stop.load(); });
}

void TransmitWorker::send_once_to_rows(OrderKind kind) {
  const char* job_trace = kind == OrderKind::Reboot        ? "send_reboot_all_checked()\n"
                          : kind == OrderKind::UnicastTest ? "send_uc_test_all_checked()\n"
                                                           : "send_bc_test_all_checked()\n";
  const char* step_trace = kind == OrderKind::Reboot        ? "send reboot_a_checked, y=%d\n"
                           : kind == OrderKind::UnicastTest ? "send_uc_test_a_checked, y=%d\n"
                                                            : "send_bc_test_a_checked, y=%d\n";
  // Only the reboot takes named or ticked rows; the tests visit every row.
  const bool chosen_only = kind == OrderKind::Reboot;
  JobRows job = begin_job(endpoint_, devices_, job_trace, chosen_only,
                          chosen_only ? jobs_.take_chosen_phones() : std::vector<std::string>{});
  char S_text[16];
  std::snprintf(S_text, sizeof S_text, "%d", job.S);

  for (const std::string& mac : job.macs) {
    char text[kDatagramBufferSize];
    // Broadcast by default; the unicast test replaces the address with the row's "ipaddr" cell.
    Ipv4Endpoint target{broadcast_address(), kDevicePort};
    int y = -1;
    bool send = devices_.list().locked([&](ListRows& rows) {
      y = find_device_row(rows, mac);
      if (y < 0) return false;
      // The reboot skips a row unticked since the job started; the tests send whether ticked or
      // not.
      if (kind == OrderKind::Reboot && !rows.is_checked(y)) return false;
      // Marking the row clears its notification and resets rseq, so an answer to an earlier order
      // cannot be taken for one to S.
      rows.set_cell(y, kColNotify, "");
      rows.set_cell(y, kColTseq, S_text);
      rows.set_cell(y, kColRseq, "0");
      char tseq[kCellBufferSize];
      char mac_cell[kCellBufferSize];
      // The order's seq is read back from the cell just written.
      rows.get_cell(y, kColTseq, tseq);
      rows.get_cell(y, kColMac, mac_cell);
      MessageWriter writer(text, sizeof text);
      writer.text(kTagOrder);
      writer.bracket(kind == OrderKind::Reboot ? "REBOOT" : "TEST");
      writer.seq_text(tseq);
      writer.mac(mac_cell);
      if (kind == OrderKind::UnicastTest) {
        char ip[kCellBufferSize];
        rows.get_cell(y, kColIpAddr, ip);
        target.address = inet_addr_win(ip);
      }
      return true;
    });
    if (!send) continue;
    debug_trace(step_trace, y);  // traces are written outside the table's lock
    send_order(endpoint_, text, std::strlen(text), target, mac);
    log_sent(target, text);
    // A stop abandons the remaining rows; job_loop then clears the flag.
    if (!wait_ms(kind == OrderKind::Reboot ? kRebootPacingMs : kTestPacingMs)) return;
  }
}

void TransmitWorker::send_reboot_to_checked() { send_once_to_rows(OrderKind::Reboot); }
void TransmitWorker::send_unicast_test_to_all() { send_once_to_rows(OrderKind::UnicastTest); }
void TransmitWorker::send_broadcast_test_to_all() { send_once_to_rows(OrderKind::BroadcastTest); }

TransmitWorker::UpdateStep TransmitWorker::send_update_step(const std::string& mac, int S, const char* S_text) {
  // Reads what the order needs under the lock; the trace is written, the
  // file size taken and the datagram sent after it. The order carries the
  // job's own seq, never whatever the row's "tseq" cell holds.
  char text[kDatagramBufferSize];
  char gzfile[kCellBufferSize];
  Ipv4Endpoint target{0, kDevicePort};
  size_t length = 0;
  int y = -1;
  // The result decides what the caller counts. kSent means an order was built (and the row
  // possibly re-marked). The other results send nothing.
  const UpdateStep step = devices_.list().locked([&](ListRows& rows) {
    y = find_device_row(rows, mac);
    if (y < 0) return UpdateStep::kRowGone;
    if (!rows.is_checked(y)) return UpdateStep::kUnticked;
    const std::string_view tseq = rows.cell(y, kColTseq);
    if (tseq != S_text) {
      // Another order took the phone over since the job marked it.
      if (!tseq.empty()) return UpdateStep::kTakenOver;
      // The phone came back in a new row after a Clear: it is the job's again.
      rows.set_cell(y, kColTseq, S_text);
      rows.set_cell(y, kColRseq, "0");
      // The answered hook lets the layer above report that this phone already answered S. The row
      // is then unticked instead of ordered again.
      if (update_hooks_.answered && update_hooks_.answered(S, mac)) {
        rows.set_check(y, false);
        return UpdateStep::kAnswered;
      }
    }
    if (is_update_acknowledged(rows, y)) {
      rows.set_check(y, false);  // answered: later passes skip it
      return UpdateStep::kAnswered;
    }
    char mac_cell[kCellBufferSize];
    char ip[kCellBufferSize];
    rows.get_cell(y, kColMac, mac_cell);
    rows.get_cell(y, kColGzFile, gzfile);
    rows.get_cell(y, kColIpAddr, ip);
    // The update is unicast to the row's address on the device port.
    target.address = inet_addr_win(ip);
    MessageWriter writer(text, sizeof text);
    writer.text(kTagOrder);
    writer.bracket("UPDATE");
    writer.seq_text(S_text);
    writer.mac(mac_cell);
    writer.gzf(gzfile);
    // The length is kept so the size field can be appended after the lock is released.
    length = writer.length();
    return UpdateStep::kSent;
  });
  if (step != UpdateStep::kSent) return step;
  debug_trace("send upate a checked, y=%d\n", y);

  // The size is looked up outside the lock. A size of 0 or less leaves the datagram unsent.
  int size = firmware_size_ ? firmware_size_(gzfile) : 0;
  if (size > 0) {
    char size_text[16];
    std::snprintf(size_text, sizeof size_text, "%d", size);
    // Appends the size field just after the text built under the lock, within the space left in
    // the buffer.
    MessageWriter writer(text + length, sizeof text - length);
    writer.len_text(size_text);
    length += writer.length();
    send_order(endpoint_, text, length, target, mac);
    log_sent(target, text);
  }
  return step;  // a missing file sends nothing but still counts as sent
}

void TransmitWorker::send_update_to_checked() {
  // Update jobs always take ticked or named rows.
  JobRows job = begin_job(endpoint_, devices_, "send_upate_all_checked()\n", true, jobs_.take_chosen_phones());
  char S_text[16];
  std::snprintf(S_text, sizeof S_text, "%d", job.S);
  std::vector<UpdateOrderNote> ordered;
  devices_.list().locked([&](ListRows& rows) {
    for (const std::string& mac : job.macs) {
      int y = find_device_row(rows, mac);
      // Rows gone or unticked by now are never marked, so their steps will return kRowGone or
      // kUnticked.
      if (y < 0 || !rows.is_checked(y)) continue;
      rows.set_cell(y, kColTseq, S_text);
      rows.set_cell(y, kColRseq, "0");
      // Notes are read under the lock. Their seq and file size are filled in, and the hook called,
      // only after the lock is released.
      if (update_hooks_.job_started) ordered.push_back(read_update_order_note(rows, y));
    }
  });
  if (update_hooks_.job_started) {
    for (UpdateOrderNote& note : ordered) {
      note.seq = job.S;
      note.file_size = firmware_size_ ? firmware_size_(note.file.c_str()) : 0;
    }
    update_hooks_.job_started(job.S, ordered);
  }

  // Per phone of the job: whether an order ever left for it, and whether
  // its row was missing at the last visit.
  std::vector<char> ever_sent(job.macs.size(), 0);
  std::vector<char> row_gone(job.macs.size(), 0);
  // Reset per job, so last_update_passes describes only the latest update.
  update_passes_.store(0);
  update_waits_.store(0);
  for (int pass = 0; pass < kUpdatePasses; ++pass) {
    update_passes_.fetch_add(1);
    int sent = 0;
    for (size_t i = 0; i < job.macs.size(); ++i) {
      const UpdateStep step = send_update_step(job.macs[i], job.S, S_text);
      // Reflects only the latest visit. A row that comes back later clears it.
      row_gone[i] = step == UpdateStep::kRowGone;
      // Answered and taken-over phones are not reported as never ordered. Unticked and gone rows
      // are.
      if (step == UpdateStep::kAnswered || step == UpdateStep::kTakenOver) ever_sent[i] = 1;
      if (step != UpdateStep::kSent) continue;
      ever_sent[i] = 1;
      ++sent;
      // A stop returns here without calling the not_ordered or job_ended hooks.
      if (!wait_ms(kUpdatePacingMs)) return;
    }
    // A pass with nothing to send ends the job without its wait, so passes can exceed waits by
    // one. Example: orders in pass 1 and all answered in pass 2 gives 2 passes and 1 wait; five
    // passes that all send give 5 and 5.
    if (sent == 0) break;
    update_waits_.fetch_add(1);
    if (!wait_ms(kPassIntervalMs)) return;
  }
  if (update_hooks_.not_ordered) {
    for (size_t i = 0; i < job.macs.size(); ++i) {
      if (!ever_sent[i]) update_hooks_.not_ordered(job.S, job.macs[i], row_gone[i] != 0);
    }
  }
  if (update_hooks_.job_ended) update_hooks_.job_ended(job.S);
}

void TransmitWorker::job_loop() {
  while (!control_.stop.load()) {
    // Waits before each check, so at most one job starts per period and a stop during the wait
    // ends the loop.
    if (!wait_ms(kPollPeriodMs)) break;
    if (jobs_.update.load()) {
      send_update_to_checked();
      // Each flag is cleared only after its job returns, so presses of the same button during the
      // job are absorbed.
      jobs_.update.store(false);
    } else if (jobs_.reboot.load()) {
      send_reboot_to_checked();
      jobs_.reboot.store(false);
    } else if (jobs_.unicast_test.load()) {
      send_unicast_test_to_all();
      jobs_.unicast_test.store(false);
    } else if (jobs_.broadcast_test.load()) {
      send_broadcast_test_to_all();
      jobs_.broadcast_test.store(false);
    }
  }
}

void TransmitWorker::run() {
  // Clearing start releases the polling loop in start().
  control_.start.store(false);
  sleep_ms(16);
  debug_trace("%s_Thread(): entry\n", kWorkerName);
  job_loop();
  debug_trace("%s_Thread(): exit\n", kWorkerName);
  control_.state.store(WorkerControl::kStopped);
  // Set last, after state, so stop() may join once this is seen.
  thread_exited_.store(true);
}

void TransmitWorker::start() {
  debug_trace("%s_WorkStart()\n", kWorkerName);
  WorkerControl& control = control_;
  // All flags are set before the thread exists, so run cannot see stale values.
  control.state.store(WorkerControl::kRunning);
  control.stop.store(false);
  control.start.store(true);
  thread_exited_.store(false);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // Marks the thread as ended and returns without polling, since run will never clear start.
    thread_exited_.store(true);
    return;
  }
  while (control.start.load()) sleep_ms(17);
}

void TransmitWorker::stop() {
  WorkerControl& control = control_;
  int running = WorkerControl::kRunning;
  // Only a running worker is signalled, so a second stop, or a stop without a start, skips to the
  // join check.
  if (control.state.compare_exchange_strong(running, WorkerControl::kStopRequested)) {
    {
      // The flag is stored under wait_mutex_, so a waiter between its predicate check and blocking
      // cannot miss the notify.
      std::lock_guard<std::mutex> lock(wait_mutex_);
      control.stop.store(true);
    }
    wait_wake_.notify_all();
    int steps = 0;
    do {
      // At most 51 sleeps of 19 ms, about 969 ms, waiting for run to set kStopped.
      sleep_ms(19);
    } while (control.state.load() == WorkerControl::kStopRequested && ++steps < 51);
    control.state.store(WorkerControl::kIdle);
  }
  // A thread not yet seen to exit stays joinable and is left to the destructor's
  // release_worker_thread.
  if (thread_.joinable() && thread_exited_.load()) thread_.join();
  debug_trace("%s_WorkClose()\n", kWorkerName);
}

}  // namespace durori

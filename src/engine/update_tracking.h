// Follows every firmware update to its outcome for the Runtime. It connects
// the update outcomes (update_outcomes.h) to where their events come from
// (the device table's reply hooks, the chunk service, the transmit worker's
// update job, the device menu's "Update" order) and, on every schedule tick,
// carries out what they ask for: the automatic scans while phones are
// verified (the ordinary scan, quiet), the outcome texts in the "notify"
// cells, and one event-log line per finished job:
//   "update: <u> updated, <f> failed (<host or ip> <reason>, ...)"
// with the failed phones in the device list's order.
//
// The verification and stall times are read once from the INI file,
// [Update] VerifySeconds (300) and StallSeconds (60), and never written:
// a user adds them by hand. A value outside 1 s .. 1 day keeps the default,
// and the reader says why.
//
// The hooks run on the threads of their sources; tick() and interrupt() run
// on the thread that drives the schedule. Everything it touches is
// thread-safe; it must outlive the workers whose hooks it gave out.
#pragma once

#include "engine/update_outcomes.h"
#include "firmware/chunk_service.h"
#include "protocol/device_table.h"
#include "protocol/udp_endpoint.h"
#include "protocol/update_order_note.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace durori {

// Times a user gives (options and [Update] keys) lie within 1 s .. 1 day.
inline constexpr int kShortestTimeSeconds = 1;
inline constexpr int kLongestTimeSeconds = 86400;
// Empty when `seconds` lies within that range; otherwise
// "must be between 1 and 86400 seconds (1 s to 1 day), not <seconds>".
std::string time_range_problem(double seconds);

// One [Update] key in seconds: its value when it lies within the range; the
// fallback when the key is absent, or when it does not, and then `problem`
// (when given) gets "[Update] <key>=<value> is out of range (1 to 86400
// seconds): the default <fallback> is used".
int read_update_seconds(const std::string& ini_path, const char* key, int fallback, std::string* problem);

// [Update] VerifySeconds and StallSeconds; `problems` (when given) gets a
// line for each value out of range.
UpdateTimes read_update_times(const std::string& ini_path, std::vector<std::string>* problems = nullptr);

class UpdateTracking {
 public:
  using Clock = std::function<UpdateTime()>;

  UpdateTracking(UpdateTimes times, DeviceTable& devices, UdpEndpoint& endpoint, Clock clock = {});
  UpdateTracking(const UpdateTracking&) = delete;
  UpdateTracking& operator=(const UpdateTracking&) = delete;

  UpdateOutcomes& outcomes() { return outcomes_; }
  const UpdateOutcomes& outcomes() const { return outcomes_; }

  // For the lower layers (set before their threads start).
  DeviceTable::ReplyHooks reply_hooks();
  ChunkServedHook chunk_hook();
  UpdateOrderHooks order_hooks();

  // One schedule tick: ends the phones whose time ran out, starts an
  // automatic scan when one is due, writes the outcomes into their rows and
  // logs the summary of each finished job.
  void tick();
  // The program stops (after the workers): every open outcome becomes
  // "interrupted", and the jobs are summed up.
  void interrupt();

 private:
  void write_outcomes();
  void log_finished_jobs();

  DeviceTable& devices_;
  UdpEndpoint& endpoint_;
  Clock clock_;
  UpdateOutcomes outcomes_;
  std::atomic<int> batch_job_{0};  // the batch job the transmit worker runs
};

}  // namespace durori

/*
 * Reads the [Update] times from the INI file and ties an UpdateOutcomes to the rest of the program
 * through hooks. Reply hooks serve the device table, a chunk hook serves served chunks, and order
 * hooks serve update orders; each stamps its event with clock_. tick drives the outcomes' timeouts
 * and automatic scans, then copies queued outcomes into the list's notify cells and logs each
 * finished job's summary. interrupt does the same after ending every open phone.
 */
#include "engine/update_tracking.h"

#include "base/ini.h"
#include "log/event_log.h"
#include "protocol/device_columns.h"
#include "protocol/device_scan.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <unordered_map>

namespace durori {
namespace {

constexpr char kUpdateSection[] = "Update";

std::chrono::milliseconds seconds_setting(const std::string& ini_path, const char* key,
                                          std::chrono::milliseconds fallback, std::vector<std::string>* problems) {
  std::string problem;
  const int fallback_seconds = static_cast<int>(fallback.count() / 1000);
  const int seconds = read_update_seconds(ini_path, key, fallback_seconds, &problem);
  if (!problem.empty() && problems != nullptr) problems->push_back(problem);
  if (seconds == fallback_seconds) return fallback;
  return std::chrono::milliseconds(static_cast<std::int64_t>(seconds) * 1000);
}

}  // namespace

// Empty when in range. For an out-of-range value such as 0.5, the text ends "not 0.5", printed
// with %g.
std::string time_range_problem(double seconds) {
  if (seconds >= kShortestTimeSeconds && seconds <= kLongestTimeSeconds) return {};
  char value[32];
  std::snprintf(value, sizeof value, "%g", seconds);
  return "must be between " + std::to_string(kShortestTimeSeconds) + " and " + std::to_string(kLongestTimeSeconds) +
         " seconds (1 s to 1 day), not " + value;
}

int read_update_seconds(const std::string& ini_path, const char* key, int fallback, std::string* problem) {
  // An empty path or an absent key gives the fallback with no problem. An out-of-range number
  // gives the fallback and, when asked for, a problem that quotes the raw stored text.
  if (ini_path.empty() || !ini_has_value(ini_path, kUpdateSection, key)) return fallback;
  const int seconds = ini_get_int(ini_path, kUpdateSection, key, fallback);
  if (seconds >= kShortestTimeSeconds && seconds <= kLongestTimeSeconds) return seconds;
  if (problem != nullptr) {
    *problem = std::string("[Update] ") + key + "=" + ini_get_string(ini_path, kUpdateSection, key, "", 32) +
               " is out of range (" +
               std::to_string(kShortestTimeSeconds) + " to " + std::to_string(kLongestTimeSeconds) +
               " seconds): the default " + std::to_string(fallback) + " is used";
  }
  return fallback;
}

UpdateTimes read_update_times(const std::string& ini_path, std::vector<std::string>* problems) {
  // Only the verification and stall times come from the file; the single-order wait and the scan
  // period keep their defaults.
  UpdateTimes times;
  times.verify = seconds_setting(ini_path, "VerifySeconds", times.verify, problems);
  times.stall = seconds_setting(ini_path, "StallSeconds", times.stall, problems);
  return times;
}

UpdateTracking::UpdateTracking(UpdateTimes times, DeviceTable& devices, UdpEndpoint& endpoint, Clock clock)
    : devices_(devices), endpoint_(endpoint), clock_(std::move(clock)), outcomes_(times) {
  // Without a clock the steady clock is used; a caller can pass its own clock to control time.
  if (!clock_) clock_ = [] { return UpdateClock::now(); };
}

DeviceTable::ReplyHooks UpdateTracking::reply_hooks() {
  DeviceTable::ReplyHooks hooks;
  // The hooks capture this, so they are valid only while this object lives; each forwards to the
  // outcomes with the clock's current time.
  hooks.announced = [this](std::string_view mac, const char* version, bool new_row) {
    outcomes_.announced(mac, version, new_row);
  };
  hooks.acknowledged = [this](std::string_view mac, int seq) { outcomes_.acknowledged(mac, seq, clock_()); };
  hooks.keeps_notify = [this](std::string_view mac, std::optional<int> ack_seq) {
    return outcomes_.holds_outcome(mac, ack_seq);
  };
  // Answers from the atomic counter, without the outcomes' lock.
  hooks.keeps_ticks = [this] { return outcomes_.jobs_unfinished(); };
  return hooks;
}

ChunkServedHook UpdateTracking::chunk_hook() {
  return [this](const ChunkServed& chunk) {
    outcomes_.chunk_requested(chunk.mac, chunk.file, chunk.requested_end, chunk.served_end, clock_());
  };
}

UpdateOrderHooks UpdateTracking::order_hooks() {
  UpdateOrderHooks hooks;
  // The hooks ignore the job number they are passed and use batch_job_, which holds the number
  // begin_batch returned for the latest batch. It is 0 for an empty batch, which matches no job,
  // so the later hooks then do nothing.
  hooks.job_started = [this](int, const std::vector<UpdateOrderNote>& phones) {
    batch_job_.store(outcomes_.begin_batch(phones, clock_()));
  };
  hooks.answered = [this](int, std::string_view mac) { return outcomes_.answered(batch_job_.load(), mac); };
  hooks.not_ordered = [this](int, std::string_view mac, bool row_gone) {
    outcomes_.not_ordered(batch_job_.load(), mac, row_gone);
  };
  hooks.job_ended = [this](int) { outcomes_.batch_passes_ended(batch_job_.load(), clock_()); };
  // A single order's job number is not kept; its end comes from its own answer deadline.
  hooks.single_order = [this](const UpdateOrderNote& phone) { outcomes_.single_order(phone, clock_()); };
  return hooks;
}

void UpdateTracking::tick() {
  const UpdateTime now = clock_();
  outcomes_.tick(now);
  // Timeouts run first, so phones that end now no longer make a scan due. The scan is recorded
  // only when start_quiet_scan reports it started, so a scan that could not start is never counted
  // as missed.
  if (outcomes_.automatic_scan_due(now) && start_quiet_scan(endpoint_)) outcomes_.automatic_scan_started(now);
  // The queues are drained after the timeouts, so this tick's outcomes reach the list and the log
  // at once.
  write_outcomes();
  log_finished_jobs();
}

void UpdateTracking::interrupt() {
  outcomes_.interrupt(clock_());
  write_outcomes();
  log_finished_jobs();
}

void UpdateTracking::write_outcomes() {
  for (const auto& write : outcomes_.take_notify_writes()) {
    const std::string& mac = write.first;
    const std::string& text = write.second;
    // The list's lock is taken per write. A phone without a row is skipped, and its outcome is
    // queued again through announced when a new row appears.
    devices_.list().locked([&](ListRows& rows) {
      const int row = find_device_row(rows, mac);
      if (row < 0) return;
      // Only while it is still the phone's outcome: a new order may have
      // come meanwhile.
      const std::optional<PhoneUpdate> phone = outcomes_.phone(mac);
      if (phone && phone->final() && phone->outcome == text) rows.set_cell(row, kColNotify, text);
    });
  }
}

void UpdateTracking::log_finished_jobs() {
  // Each finished job is logged once, as take_finished_jobs empties its queue.
  for (FinishedJob& job : outcomes_.take_finished_jobs()) {
    std::unordered_map<std::string, int> position;
    devices_.list().locked([&](const ListRows& rows) {
      // Row positions are read under the list's lock before sorting, so the sort runs without
      // holding it.
      for (const PhoneUpdate& phone : job.phones) position[phone.mac] = find_device_row(rows, phone.mac);
    });
    // List order; phones without a row follow in the order they were ordered.
    std::stable_sort(job.phones.begin(), job.phones.end(), [&](const PhoneUpdate& a, const PhoneUpdate& b) {
      const int pa = position[a.mac] < 0 ? INT_MAX : position[a.mac];
      const int pb = position[b.mac] < 0 ? INT_MAX : position[b.mac];
      return pa < pb;
    });
    // One summary line per finished job, in list order.
    log_event("%s\n", format_update_summary(job.phones).c_str());
  }
}

}  // namespace durori

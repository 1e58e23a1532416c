// Update outcomes: what became of every phone that an update job or a single
// "Update" order addressed, followed by MAC so that Clear, sorting and the
// row cap lose nothing. A phone moves from ordered to acknowledged (its
// answer to the order), downloading (its chunk requests; requests without an
// answer count too), downloaded (the last byte of the file served), and ends
// either "updated to X" (it announced the file's version X after the
// download) or failed with one of these reasons:
//
//   "no answer"               no acknowledgement and no chunk request by the
//                             end of the job's passes (a single order: within
//                             10 s)
//   "stalled at N %"          no chunk request for the stall time before the
//                             end (a request answered without data does not
//                             count); N = floor(100 x highest byte requested /
//                             file size), at most 99
//   "still X after reboot"    after the download it missed an automatic scan
//                             (it restarted) and then announced version X, or
//                             the verification time ran out and X was the last
//                             version it announced
//   "not seen after update"   the verification time ran out and it never
//                             announced after the download
//   "not ordered (row cleared)"  the phone's row was gone at every pass of
//                             its job, so no order was ever sent to it
//   "not ordered (unticked)"  its tick was cleared before the first order
//                             left for it
//   "interrupted"             the program stopped before the outcome was known
//
// While any phone waits for its verification, the owner runs a scan every
// 5 s (automatic_scan_due / automatic_scan_started). A scan counts as missed
// by a phone when the phone does not announce between its start and the
// start of the next one. An outcome, once final, stays until a new update
// order for the same phone; no reply of the old job changes it, while the
// acknowledgement of any other order (a reboot, a test) is shown in
// "notify" as usual. There is never an
// "updated" for a phone whose announced version differs from the file's, nor
// for a file without a version.
//
// Each job (a batch update or a single order) ends when its last phone has
// its outcome; it is then handed out once as a FinishedJob, whose summary
// line format_update_summary writes.
//
// Qt-free and clock-free: every call takes the time it happens at. The
// events come from several threads (receive thread, transmit worker, GUI
// thread); every member is thread-safe under one internal lock, which is
// never held while calling out. The reply-side calls allocate nothing for a
// phone that is not followed.
#pragma once

#include "protocol/update_order_note.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace durori {

using UpdateClock = std::chrono::steady_clock;
using UpdateTime = UpdateClock::time_point;

enum class UpdateStage { Ordered, Acknowledged, Downloading, Downloaded, Updated, Failed };

// The times the outcomes rest on.
struct UpdateTimes {
  std::chrono::milliseconds verify{300000};         // from "downloaded" to the last chance to announce
  std::chrono::milliseconds stall{60000};           // without a chunk request before the end
  std::chrono::milliseconds single_answer{10000};   // a single order's wait for an answer
  std::chrono::milliseconds scan_period{5000};      // automatic scans while phones are verified
};

// One phone as followed now.
struct PhoneUpdate {
  std::string mac;
  std::string host;
  std::string ip;
  int job = 0;
  UpdateStage stage = UpdateStage::Ordered;
  int percent = 0;              // of the file asked for (100 once downloaded)
  std::string target_version;   // the firmware file's version
  std::string outcome;          // "updated to X" or the failure reason; empty until final

  bool final() const { return stage == UpdateStage::Updated || stage == UpdateStage::Failed; }
  bool updated() const { return stage == UpdateStage::Updated; }
  // The host, or the IP address when the host is empty.
  const std::string& name() const { return host.empty() ? ip : host; }
};

// A job whose last phone has its outcome: its phones in the order they were
// ordered (the list order at that time).
struct FinishedJob {
  int job = 0;
  std::vector<PhoneUpdate> phones;
};

// "update: <u> updated, <f> failed", and when some failed " (" + "<name>
// <reason>" of each failed phone joined by ", ", at most ten and then
// ", and <k> more", + ")". Failed phones are taken in the order given.
std::string format_update_summary(const std::vector<PhoneUpdate>& phones);

// A phone's final outcome as the site records write it: outcome "updated"
// or "failed", and for a failure its reason (the outcome text); both empty
// while the phone has no final outcome.
struct OutcomeFields {
  std::string outcome;
  std::string reason;
};
OutcomeFields outcome_fields(const PhoneUpdate& phone);

// "stalled at N %" for the highest byte requested of a file.
std::string stalled_text(std::int64_t highest_requested, std::int64_t file_size);

class UpdateOutcomes;

// The phone's final outcome when its "notify" cell shows exactly it;
// nothing when the phone has none or the cell shows other text (a phone's
// own answer never passes for an outcome).
std::optional<PhoneUpdate> shown_outcome(const UpdateOutcomes& outcomes, std::string_view mac,
                                         std::string_view notify);

class UpdateOutcomes {
 public:
  // Phones followed at most; beyond, the oldest final ones are forgotten.
  static constexpr size_t kMaxPhones = 4096;

  explicit UpdateOutcomes(UpdateTimes times = {});

  const UpdateTimes& times() const { return times_; }

  // Orders. A new order for a phone starts it afresh (leaving its earlier
  // job). Return the job's number (from 1), 0 for a batch without phones.
  int begin_batch(const std::vector<UpdateOrderNote>& phones, UpdateTime now);
  // The batch's passes are over: its phones still without an answer fail.
  void batch_passes_ended(int job, UpdateTime now);
  // The batch's passes never sent the order to the phone: its row was gone
  // at the last pass (row_gone) or its tick had been cleared.
  void not_ordered(int job, std::string_view mac, bool row_gone);
  // True when the phone of the job has answered it already (or has its
  // outcome): a row of it that comes back after a Clear is not ordered again.
  bool answered(int job, std::string_view mac) const;
  int single_order(const UpdateOrderNote& phone, UpdateTime now);

  // Replies.
  void acknowledged(std::string_view mac, int seq, UpdateTime now);
  void chunk_requested(std::string_view mac, std::string_view file, std::int64_t requested_end,
                       std::int64_t served_end, UpdateTime now);
  // version: nullptr when the announcement carried none. new_row: the
  // announcement made a new row for the phone (its row had gone).
  void announced(std::string_view mac, const char* version, bool new_row);

  // Time: ends the phones whose time ran out. Call it often (every 100 ms).
  void tick(UpdateTime now);
  bool automatic_scan_due(UpdateTime now) const;
  void automatic_scan_started(UpdateTime now);
  // The program stops: every phone without an outcome ends "interrupted".
  void interrupt(UpdateTime now);

  // What the phone's "notify" cell must show now, once: a phone that got
  // its outcome, or whose row came back while it had one. Each entry is the
  // MAC and the outcome text.
  std::vector<std::pair<std::string, std::string>> take_notify_writes();
  // Jobs finished since the last call, each handed out once.
  std::vector<FinishedJob> take_finished_jobs();

  // True when the phone has a final outcome that a reply must leave in its
  // cell: download progress (no seq) or an acknowledgement of the job that
  // ordered it (its seq or the negation). Allocates nothing.
  bool holds_outcome(std::string_view mac, std::optional<int> ack_seq = std::nullopt) const;
  // True while a job is unfinished (its phones are ordered, downloading or
  // verified). Lock-free.
  bool jobs_unfinished() const { return unfinished_jobs_.load(std::memory_order_relaxed) > 0; }
  std::optional<PhoneUpdate> phone(std::string_view mac) const;
  // The job's phones in order (a phone that a later order took away is
  // left out; the 64 latest finished jobs are kept).
  std::vector<PhoneUpdate> job_phones(int job) const;
  // True once every phone of the job has its outcome; false for a number
  // not handed out yet.
  bool job_finished(int job) const;
  int latest_job() const;

 private:
  struct Entry {
    PhoneUpdate view;                  // mac, host, ip, job, stage, target, outcome
    std::string file;
    std::string version_at_order;
    int seq = 0;
    std::int64_t file_size = 0;
    std::int64_t highest_requested = 0;
    UpdateTime last_activity{};
    std::optional<UpdateTime> answer_deadline;
    UpdateTime downloaded_at{};
    bool announced_after_download = false;
    bool announced_since_scan = false;
    int scans_since_download = 0;
    bool missed_scan = false;
    std::string last_version;
  };
  struct Job {
    std::vector<std::string> macs;  // in order
    int pending = 0;                // phones still without an outcome
  };
  // Finished jobs kept for job_phones; older ones are forgotten.
  static constexpr size_t kFinishedJobsKept = 64;
  using Entries = std::map<std::string, Entry, std::less<>>;

  int start_job_locked(const std::vector<UpdateOrderNote>& phones, UpdateTime now, bool single);
  void leave_job_locked(const std::string& mac, Entry& entry);
  void finish_locked(const std::string& mac, Entry& entry, UpdateStage stage, std::string outcome);
  // The job has no phone left without an outcome: hand it out.
  void job_done_locked(int id, Job& job);
  void forget_oldest_locked();
  static int percent_of(const Entry& entry);

  UpdateTimes times_;
  mutable std::mutex mutex_;
  Entries entries_;
  std::map<int, Job> jobs_;  // unfinished jobs, and the latest finished ones
  std::atomic<int> unfinished_jobs_{0};  // written under mutex_
  int last_job_ = 0;
  std::optional<UpdateTime> last_scan_;
  std::vector<std::pair<std::string, std::string>> notify_writes_;
  std::vector<FinishedJob> finished_;
};

}  // namespace durori

/*
 * Follows each ordered phone by MAC in a map of entries, and each job by number in a map of jobs
 * whose pending count drops as its phones reach a final stage. Order calls (begin_batch,
 * single_order) reset entries and open a job. Reply calls (acknowledged, chunk_requested,
 * announced) move a phone's stage on. tick, batch_passes_ended, not_ordered and interrupt end
 * phones whose time or chance ran out. Every ending goes through finish_locked, which queues a
 * notify write; when a job's last phone ends, job_done_locked snapshots the job into finished_.
 * The owner drains both queues with take_notify_writes and take_finished_jobs; each public member
 * here takes mutex_, and the _locked helpers expect it held.
 */
#include "engine/update_outcomes.h"

#include <algorithm>

namespace durori {
namespace {

// At most this many failed phones are named in a summary line; the rest are only counted.
constexpr size_t kSummaryNamesMax = 10;

// The outcome texts; the version ones are built by announced and tick from the target or last
// announced version.
std::string updated_text(const std::string& version) { return "updated to " + version; }
std::string still_text(const std::string& version) { return "still " + version + " after reboot"; }
constexpr char kNoAnswer[] = "no answer";
constexpr char kNotSeen[] = "not seen after update";
constexpr char kInterrupted[] = "interrupted";
constexpr char kNotOrderedRowCleared[] = "not ordered (row cleared)";
constexpr char kNotOrderedUnticked[] = "not ordered (unticked)";

// True when seq answers the order numbered order_seq (it or its negation).
bool answers(std::int64_t seq, int order_seq) {
  // Seq 0 never answers, so an entry whose order carried seq 0 is never acknowledged; order 7 is
  // answered by 7 or -7.
  return seq != 0 && (seq == order_seq || seq == -static_cast<std::int64_t>(order_seq));
}

// The stages that tick judges by the stall time: the phone answered or asked for data but has not
// had the whole file served.
bool in_flight(UpdateStage stage) {
  return stage == UpdateStage::Acknowledged || stage == UpdateStage::Downloading;
}

}  // namespace

// Both fields stay empty for a phone still in progress, and an updated phone gets no reason.
OutcomeFields outcome_fields(const PhoneUpdate& phone) {
  if (!phone.final()) return {};
  if (phone.updated()) return {"updated", ""};
  return {"failed", phone.outcome};
}

// Example: 456 of 1000 bytes gives 45. A request reaching the file's end gives 100, which is shown
// as 99. A zero size gives 0.
std::string stalled_text(std::int64_t highest_requested, std::int64_t file_size) {
  std::int64_t percent = 0;
  if (file_size > 0 && highest_requested > 0) percent = std::min<std::int64_t>(highest_requested, file_size) * 100 / file_size;
  return "stalled at " + std::to_string(std::min<std::int64_t>(percent, 99)) + " %";
}

// Every phone not in the Updated stage counts as failed, so the two counts add up to
// phones.size(). For example, 12 failed phones name the first ten and end with ", and 2 more".
std::string format_update_summary(const std::vector<PhoneUpdate>& phones) {
  size_t updated = 0;
  std::vector<const PhoneUpdate*> failed;
  for (const PhoneUpdate& phone : phones) {
    if (phone.updated()) {
      ++updated;
    } else {
      failed.push_back(&phone);
    }
  }
  std::string text = "update: " + std::to_string(updated) + " updated, " + std::to_string(failed.size()) + " failed";
  if (failed.empty()) return text;
  text += " (";
  for (size_t i = 0; i < failed.size() && i < kSummaryNamesMax; ++i) {
    if (i > 0) text += ", ";
    text += failed[i]->name();
    text += ' ';
    text += failed[i]->outcome;
  }
  if (failed.size() > kSummaryNamesMax) text += ", and " + std::to_string(failed.size() - kSummaryNamesMax) + " more";
  text += ')';
  return text;
}

// Comparing the cell text means a phone's own later answer in the cell is never taken for the
// outcome.
std::optional<PhoneUpdate> shown_outcome(const UpdateOutcomes& outcomes, std::string_view mac,
                                         std::string_view notify) {
  std::optional<PhoneUpdate> phone = outcomes.phone(mac);
  if (!phone || !phone->final() || phone->outcome != notify) return std::nullopt;
  return phone;
}

UpdateOutcomes::UpdateOutcomes(UpdateTimes times) : times_(times) {}

// Downloaded and Updated count as complete. Otherwise the value is the highest byte requested,
// capped at the size, as a whole percent: 250 of 1000 gives 25, and a size of 0 gives 0.
int UpdateOutcomes::percent_of(const Entry& entry) {
  const UpdateStage stage = entry.view.stage;
  if (stage == UpdateStage::Downloaded || stage == UpdateStage::Updated) return 100;
  if (entry.file_size <= 0) return 0;
  return static_cast<int>(std::min<std::int64_t>(entry.highest_requested, entry.file_size) * 100 / entry.file_size);
}

// Batch phones get no answer deadline; they fail through batch_passes_ended or not_ordered
// instead.
int UpdateOutcomes::begin_batch(const std::vector<UpdateOrderNote>& phones, UpdateTime now) {
  std::lock_guard<std::mutex> lock(mutex_);
  return start_job_locked(phones, now, false);
}

// A single order is a job of its own with one phone and an answer deadline of
// times_.single_answer.
int UpdateOutcomes::single_order(const UpdateOrderNote& phone, UpdateTime now) {
  std::lock_guard<std::mutex> lock(mutex_);
  return start_job_locked({phone}, now, true);
}

int UpdateOutcomes::start_job_locked(const std::vector<UpdateOrderNote>& phones, UpdateTime now, bool single) {
  // No job number is spent on an empty list, which is why begin_batch can return 0.
  if (phones.empty()) return 0;
  const int id = ++last_job_;
  Job job;
  for (const UpdateOrderNote& note : phones) {
    // A MAC listed twice in one order is followed once.
    if (std::find(job.macs.begin(), job.macs.end(), note.mac) != job.macs.end()) continue;
    auto found = entries_.find(note.mac);
    if (found == entries_.end()) {
      found = entries_.emplace(note.mac, Entry{}).first;
    } else {
      // Takes the phone out of its earlier job first, so that job stops waiting for it; a phone
      // already final there has been counted out already.
      leave_job_locked(found->first, found->second);
    }
    Entry& entry = found->second;
    // Resets every field, including the verification state and the earlier outcome, so nothing of
    // the earlier order survives.
    entry = Entry{};
    entry.view.mac = note.mac;
    entry.view.host = note.host;
    entry.view.ip = note.ip;
    entry.view.job = id;
    entry.view.stage = UpdateStage::Ordered;
    entry.view.target_version = note.file_version;
    entry.file = note.file;
    entry.version_at_order = note.version;
    entry.seq = note.seq;
    entry.file_size = note.file_size;
    entry.last_activity = now;
    if (single) entry.answer_deadline = now + times_.single_answer;
    // Reserved so that storing an announced version of up to 32 characters in announced needs no
    // new allocation.
    entry.last_version.reserve(32);
    job.macs.push_back(note.mac);
  }
  // pending counts distinct phones; it drops only through finish_locked or leave_job_locked.
  job.pending = static_cast<int>(job.macs.size());
  jobs_.emplace(id, std::move(job));
  ++unfinished_jobs_;
  // Runs after the new entries are in, so only final phones can be pushed out; an entry in
  // progress is never forgotten.
  forget_oldest_locked();
  return id;
}

void UpdateOutcomes::job_done_locked(int id, Job& job) {
  // The counter drops only here, once per job, because both callers check for pending 0 before
  // decrementing.
  --unfinished_jobs_;
  // A job whose phones were all taken away by later orders is not handed out.
  if (!job.macs.empty()) {
    FinishedJob finished{id, {}};
    for (const std::string& mac : job.macs) {
      auto it = entries_.find(mac);
      // A phone forgotten through the kMaxPhones cap is left out of the snapshot.
      if (it == entries_.end()) continue;
      finished.phones.push_back(it->second.view);
      finished.phones.back().percent = percent_of(it->second);
    }
    finished_.push_back(std::move(finished));
  }
  // Counts finished jobs, the one just done included, then erases the lowest-numbered ones until
  // kFinishedJobsKept remain. Unfinished jobs are never erased, so job_finished treats a missing
  // number as finished.
  size_t kept = 0;
  for (auto it = jobs_.rbegin(); it != jobs_.rend(); ++it) kept += it->second.pending == 0 ? 1 : 0;
  for (auto it = jobs_.begin(); it != jobs_.end() && kept > kFinishedJobsKept;) {
    if (it->second.pending == 0) {
      it = jobs_.erase(it);
      --kept;
    } else {
      ++it;
    }
  }
}

void UpdateOutcomes::leave_job_locked(const std::string& mac, Entry& entry) {
  // A final phone was already counted out of its job's pending count.
  if (entry.view.final()) return;
  auto job = jobs_.find(entry.view.job);
  if (job == jobs_.end() || job->second.pending == 0) return;
  std::vector<std::string>& macs = job->second.macs;
  // Removing the MAC keeps job_phones and the FinishedJob from listing the phone under its old
  // job.
  macs.erase(std::remove(macs.begin(), macs.end(), mac), macs.end());
  if (--job->second.pending == 0) job_done_locked(job->first, job->second);
}

// The only path to Updated or Failed. It clears the answer deadline, queues the text for the
// phone's notify cell, and counts the phone out of its job while that job is still open.
void UpdateOutcomes::finish_locked(const std::string& mac, Entry& entry, UpdateStage stage, std::string outcome) {
  entry.view.stage = stage;
  entry.view.outcome = std::move(outcome);
  entry.answer_deadline.reset();
  notify_writes_.emplace_back(mac, entry.view.outcome);
  auto job = jobs_.find(entry.view.job);
  if (job == jobs_.end() || job->second.pending == 0) return;
  if (--job->second.pending == 0) job_done_locked(job->first, job->second);
}

// Drops the final entry with the lowest job number, one per pass over all entries, until the cap
// holds. When no final entry is left, the map stays above kMaxPhones.
void UpdateOutcomes::forget_oldest_locked() {
  while (entries_.size() > kMaxPhones) {
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->second.view.final() && (oldest == entries_.end() || it->second.view.job < oldest->second.view.job)) {
        oldest = it;
      }
    }
    if (oldest == entries_.end()) return;
    entries_.erase(oldest);
  }
}

// Only phones still in Ordered fail here; acknowledged or downloading phones go on to the stall
// and verification checks in tick.
void UpdateOutcomes::batch_passes_ended(int job, UpdateTime) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = jobs_.find(job);
  if (found == jobs_.end() || found->second.pending == 0) return;
  // This is a copy because finish_locked can end the job, and job_done_locked may then erase it
  // from jobs_ while its list is being walked.
  const std::vector<std::string> macs = found->second.macs;
  for (const std::string& mac : macs) {
    auto it = entries_.find(mac);
    // The job check skips a phone that a later order has moved to another job.
    if (it != entries_.end() && it->second.view.job == job && it->second.view.stage == UpdateStage::Ordered) {
      finish_locked(it->first, it->second, UpdateStage::Failed, kNoAnswer);
    }
  }
}

void UpdateOutcomes::not_ordered(int job, std::string_view mac, bool row_gone) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(mac);
  // Nothing happens once the phone has answered or belongs to another job.
  if (it == entries_.end() || it->second.view.job != job || it->second.view.stage != UpdateStage::Ordered) return;
  finish_locked(it->first, it->second, UpdateStage::Failed, row_gone ? kNotOrderedRowCleared : kNotOrderedUnticked);
}

bool UpdateOutcomes::answered(int job, std::string_view mac) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(mac);
  // Any stage past Ordered counts, final outcomes included.
  return it != entries_.end() && it->second.view.job == job && it->second.view.stage != UpdateStage::Ordered;
}

void UpdateOutcomes::acknowledged(std::string_view mac, int seq, UpdateTime now) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(mac);
  if (it == entries_.end()) return;
  Entry& entry = it->second;
  // A reply whose seq is not this order's, or one that comes after the Ordered stage, changes
  // nothing.
  if (!answers(seq, entry.seq)) return;
  if (entry.view.stage != UpdateStage::Ordered) return;
  entry.view.stage = UpdateStage::Acknowledged;
  // Once the phone has answered, the single-order deadline no longer applies, and the stall time
  // counts from now.
  entry.answer_deadline.reset();
  entry.last_activity = now;
}

void UpdateOutcomes::chunk_requested(std::string_view mac, std::string_view file, std::int64_t requested_end,
                                     std::int64_t served_end, UpdateTime now) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(mac);
  if (it == entries_.end()) return;
  Entry& entry = it->second;
  const UpdateStage stage = entry.view.stage;
  // A request for another file, or any request after the last byte was served or the outcome was
  // fixed, changes nothing. An Ordered phone without an answer goes straight to Downloading.
  if (entry.view.final() || stage == UpdateStage::Downloaded || file != entry.file) return;
  entry.view.stage = UpdateStage::Downloading;
  entry.answer_deadline.reset();
  // Only a request that got data moves the download on: a phone that keeps
  // asking for a file the tool no longer serves stalls all the same.
  if (served_end > 0) entry.last_activity = now;
  // Clamped into 0..file_size: a request ending at 1500 of a 1000-byte file counts as 1000, and a
  // zero size keeps it at 0.
  const std::int64_t end = std::clamp<std::int64_t>(requested_end, 0, std::max<std::int64_t>(entry.file_size, 0));
  entry.highest_requested = std::max(entry.highest_requested, end);
  // A serve that reaches the last byte starts the verification clock and clears every announcement
  // and scan flag.
  if (entry.file_size > 0 && served_end >= entry.file_size) {
    entry.view.stage = UpdateStage::Downloaded;
    entry.highest_requested = entry.file_size;
    entry.downloaded_at = now;
    entry.announced_after_download = false;
    entry.announced_since_scan = false;
    entry.scans_since_download = 0;
    entry.missed_scan = false;
    entry.last_version.clear();
  }
}

void UpdateOutcomes::announced(std::string_view mac, const char* version, bool new_row) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(mac);
  if (it == entries_.end()) return;
  Entry& entry = it->second;
  // A final phone only has its outcome queued again when its row has just been recreated, because
  // the new row's notify cell lacks the outcome.
  if (entry.view.final()) {
    if (new_row) notify_writes_.emplace_back(it->first, entry.view.outcome);
    return;
  }
  // Announcements made before the download ends are ignored.
  if (entry.view.stage != UpdateStage::Downloaded) return;
  entry.announced_after_download = true;
  entry.announced_since_scan = true;
  // Without a version, the announcement still counts for the scan and verification checks.
  if (version == nullptr) return;
  entry.last_version = version;
  // A non-empty target matched exactly ends as updated. A different version fails the phone only
  // after a missed scan; otherwise the phone stays downloaded until a later announcement or the
  // verification time decides.
  if (!entry.view.target_version.empty() && entry.last_version == entry.view.target_version) {
    finish_locked(it->first, entry, UpdateStage::Updated, updated_text(entry.view.target_version));
  } else if (entry.missed_scan) {
    finish_locked(it->first, entry, UpdateStage::Failed, still_text(entry.last_version));
  }
}

void UpdateOutcomes::tick(UpdateTime now) {
  std::lock_guard<std::mutex> lock(mutex_);
  // There is nothing to time out while no job is unfinished.
  if (unfinished_jobs_ == 0) return;
  for (auto& [mac, entry] : entries_) {
    const UpdateStage stage = entry.view.stage;
    if (stage == UpdateStage::Ordered) {
      // Only single orders carry a deadline; a batch phone waits in Ordered until
      // batch_passes_ended or not_ordered.
      if (entry.answer_deadline && now >= *entry.answer_deadline) {
        finish_locked(mac, entry, UpdateStage::Failed, kNoAnswer);
      }
    } else if (in_flight(stage)) {
      // The stall time counts from the acknowledgement or from the last request that got data.
      if (now - entry.last_activity >= times_.stall) {
        finish_locked(mac, entry, UpdateStage::Failed, stalled_text(entry.highest_requested, entry.file_size));
      }
    } else if (stage == UpdateStage::Downloaded) {
      // Example: with verify at 300 s, a phone downloaded at t fails at t+300 s unless it
      // announced the target version before then.
      if (now - entry.downloaded_at >= times_.verify) {
        if (entry.announced_after_download) {
          finish_locked(mac, entry, UpdateStage::Failed,
                        still_text(entry.last_version.empty() ? entry.version_at_order : entry.last_version));
        } else {
          finish_locked(mac, entry, UpdateStage::Failed, kNotSeen);
        }
      }
    }
  }
}

bool UpdateOutcomes::automatic_scan_due(UpdateTime now) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (unfinished_jobs_ == 0) return false;  // a phone under verification always has an unfinished job
  // Scans are spaced by scan_period, and the first one is due at once.
  if (last_scan_ && now - *last_scan_ < times_.scan_period) return false;
  return std::any_of(entries_.begin(), entries_.end(),
                     [](const auto& item) { return item.second.view.stage == UpdateStage::Downloaded; });
}

void UpdateOutcomes::automatic_scan_started(UpdateTime now) {
  std::lock_guard<std::mutex> lock(mutex_);
  last_scan_ = now;
  for (auto& [mac, entry] : entries_) {
    if (entry.view.stage != UpdateStage::Downloaded) continue;
    // The first scan after the download never counts as missed. For example, after scan A at t+1
    // and scan B at t+6 with no announcement between them, missed_scan is set, and the next
    // announcement of a non-target version fails the phone.
    if (entry.scans_since_download >= 1 && !entry.announced_since_scan) entry.missed_scan = true;
    ++entry.scans_since_download;
    entry.announced_since_scan = false;
  }
}

// Every open phone ends here, so every open job finishes and is handed out for its summary.
void UpdateOutcomes::interrupt(UpdateTime) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [mac, entry] : entries_) {
    if (!entry.view.final()) finish_locked(mac, entry, UpdateStage::Failed, kInterrupted);
  }
}

std::vector<std::pair<std::string, std::string>> UpdateOutcomes::take_notify_writes() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::pair<std::string, std::string>> writes;
  // Swapping empties the queue, so each write is handed out once; take_finished_jobs does the
  // same.
  writes.swap(notify_writes_);
  return writes;
}

std::vector<FinishedJob> UpdateOutcomes::take_finished_jobs() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<FinishedJob> jobs;
  jobs.swap(finished_);
  return jobs;
}

bool UpdateOutcomes::holds_outcome(std::string_view mac, std::optional<int> ack_seq) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(mac);
  if (it == entries_.end() || !it->second.view.final()) return false;
  // Without ack_seq, any final outcome holds. With one, only the order's own seq or its negation
  // does, via answers.
  return !ack_seq || answers(*ack_seq, it->second.seq);
}

std::optional<PhoneUpdate> UpdateOutcomes::phone(std::string_view mac) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(mac);
  if (it == entries_.end()) return std::nullopt;
  PhoneUpdate view = it->second.view;
  // The stored view never carries percent, so it is filled in on this copy.
  view.percent = percent_of(it->second);
  return view;
}

std::vector<PhoneUpdate> UpdateOutcomes::job_phones(int job) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<PhoneUpdate> phones;
  auto found = jobs_.find(job);
  if (found == jobs_.end()) return phones;
  for (const std::string& mac : found->second.macs) {
    auto it = entries_.find(mac);
    // A phone forgotten through the kMaxPhones cap is left out.
    if (it == entries_.end()) continue;
    phones.push_back(it->second.view);
    phones.back().percent = percent_of(it->second);
  }
  return phones;
}

bool UpdateOutcomes::job_finished(int job) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Numbers outside 1..last_job_ were never handed out. A number inside that range but missing
  // from jobs_ was erased after finishing.
  if (job <= 0 || job > last_job_) return false;
  auto found = jobs_.find(job);
  return found == jobs_.end() || found->second.pending == 0;
}

int UpdateOutcomes::latest_job() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_job_;
}

}  // namespace durori

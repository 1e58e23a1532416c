// The update outcomes on a clock of their own: each phone's way from the
// order to "updated to X" or a named failure, the verification by automatic
// scans, the finality of an outcome, the jobs and their summary lines.
#include "engine/update_outcomes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace durori {
namespace {

using namespace std::chrono_literals;

// With 100000 bytes, each 10000-byte chunk is 10 %.
constexpr int kFileSize = 100000;

// The phone runs 1.9.3 and the file carries 2.2.0, so only an announcement of 2.2.0 counts as
// updated. The order's seq defaults to 7.
UpdateOrderNote note(const std::string& mac, const std::string& host = "desk", int seq = 7) {
  UpdateOrderNote n;
  n.mac = mac;
  n.host = host;
  n.ip = "10.0.0.9";
  n.file = "T21_2.2.0.gzf";
  n.file_version = "2.2.0";
  n.version = "1.9.3";
  n.seq = seq;
  n.file_size = kFileSize;
  return n;
}

// Short times keep the tests brief: 60 s to verify and 20 s to stall.
UpdateTimes test_times() {
  UpdateTimes t;
  t.verify = 60s;
  t.stall = 20s;
  return t;
}

// The outcomes and their clock, with the events of a phone's update.
struct Lab {
  // The only way time passes: the clock moves on and the outcomes are ticked at the new time.
  void pass(std::chrono::milliseconds time) {
    now_ += time;
    outcomes_.tick(now_);
  }
  void ack(const std::string& mac, int seq = 7) { outcomes_.acknowledged(mac, seq, now_); }
  void chunk(const std::string& mac, std::int64_t end, bool served = true) {
    // The served bytes are the request's end cut to the file size, or 0 for a request answered
    // without data.
    outcomes_.chunk_requested(mac, "T21_2.2.0.gzf", end, served ? std::min<std::int64_t>(end, kFileSize) : 0, now_);
  }
  void download(const std::string& mac) {
    // Ten requests ending at 10000 through 100000, the last one reaching the whole file.
    for (std::int64_t end = 10000; end <= kFileSize; end += 10000) chunk(mac, end);
  }
  void announce(const std::string& mac, const char* version, bool new_row = false) {
    outcomes_.announced(mac, version, new_row);
  }
  // An automatic scan now, as the owner runs it when one is due.
  bool scan() {
    // A scan starts only when one is due, and its start is recorded at the current time.
    if (!outcomes_.automatic_scan_due(now_)) return false;
    outcomes_.automatic_scan_started(now_);
    return true;
  }
  std::string outcome(const std::string& mac) { return outcomes_.phone(mac)->outcome; }
  UpdateStage stage(const std::string& mac) { return outcomes_.phone(mac)->stage; }

  UpdateTime now_{};
  UpdateOutcomes outcomes_{test_times()};
};

// Mixing in Lab lets the tests use its members directly.
class Outcomes : public ::testing::Test, public Lab {};

TEST_F(Outcomes, APhoneGoesFromTheOrderToUpdatedWhenItAnnouncesTheFilesVersion) {
  const int job = outcomes_.begin_batch({note("A")}, now_);
  EXPECT_EQ(stage("A"), UpdateStage::Ordered);
  ack("A");
  EXPECT_EQ(stage("A"), UpdateStage::Acknowledged);
  chunk("A", 45000);
  EXPECT_EQ(stage("A"), UpdateStage::Downloading);
  // 45000 of 100000 gives 45 %.
  EXPECT_EQ(outcomes_.phone("A")->percent, 45);
  // No scan is due while the phone is still downloading.
  EXPECT_FALSE(outcomes_.automatic_scan_due(now_));
  chunk("A", kFileSize);
  EXPECT_EQ(stage("A"), UpdateStage::Downloaded);
  EXPECT_EQ(outcomes_.phone("A")->percent, 100);

  // Rebooting: it misses the first automatic scans, then comes back new.
  EXPECT_TRUE(scan());
  pass(4s);
  // Scans are due 5 s apart: after 4 s none is, after 5 s one is.
  EXPECT_FALSE(scan());
  pass(1s);
  EXPECT_TRUE(scan());
  announce("A", "2.2.0");
  EXPECT_EQ(stage("A"), UpdateStage::Updated);
  EXPECT_EQ(outcome("A"), "updated to 2.2.0");
  EXPECT_TRUE(outcomes_.holds_outcome("A"));
  EXPECT_TRUE(outcomes_.job_finished(job));
  pass(5s);
  // No phone is left waiting for verification, so no scan is due.
  EXPECT_FALSE(scan());  // nobody left to verify

  // A single pending write carries the outcome to A's notify cell.
  const auto writes = outcomes_.take_notify_writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], (std::pair<std::string, std::string>{"A", "updated to 2.2.0"}));
  const auto jobs = outcomes_.take_finished_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(format_update_summary(jobs[0].phones), "update: 1 updated, 0 failed");
  EXPECT_TRUE(outcomes_.take_finished_jobs().empty());  // handed out once
}

// Each case drives one phone of a batch job and names the outcome it must end with.
TEST(UpdateOutcomesFailures, EveryWayOfFailingEndsWithItsReason) {
  struct Case {
    const char* what;
    std::function<void(Lab&, int job)> run;
    const char* expected;
  };
  const Case cases[] = {
      {"no answer by the end of the passes",
       [](Lab& t, int job) { t.outcomes_.batch_passes_ended(job, t.now_); }, "no answer"},
      {"chunk requests without an answer count as downloading",
       [](Lab& t, int job) {
         t.chunk("A", 30000);
         // A phone with chunk requests is downloading, so the end of the passes does not fail it;
         // the stall clock runs from its last request.
         t.outcomes_.batch_passes_ended(job, t.now_);
         t.pass(19s);
         // At 19 s it is still open, and at 20 s it stalls at 30000 of 100000.
         EXPECT_FALSE(t.outcomes_.phone("A")->final());
         t.pass(1s);
       },
       "stalled at 30 %"},
      {"acknowledged and never fetching", [](Lab& t, int) { t.ack("A"); t.pass(20s); }, "stalled at 0 %"},
      {"stalled just before the end",
       [](Lab& t, int) {
         t.ack("A");
         // 99999 of 100000 is shown as 99 %, not rounded up.
         t.chunk("A", kFileSize - 1);
         t.pass(20s);
       },
       "stalled at 99 %"},
      {"requests answered without data do not keep it going",
       [](Lab& t, int) {
         t.ack("A");
         t.chunk("A", 20000);
         for (int i = 0; i < 20; ++i) {
           // Each request answered without data still shows its 30000-byte end, but it does not
           // restart the stall clock, so 20 one-second passes end the phone.
           t.chunk("A", 30000, false);  // the file is gone: nothing served
           t.pass(1s);
         }
       },
       "stalled at 30 %"},
      {"a request past the end of the file counts up to its size only",
       [](Lab& t, int) {
         t.ack("A");
         t.chunk("A", 45000);
         // The refused request past the end lifts the shown percent only to 99, never to 100.
         t.chunk("A", 5000000, false);  // refused: nothing served
         t.pass(20s);
       },
       "stalled at 99 %"},
      {"missed a scan, then back on the old version",
       [](Lab& t, int) {
         t.ack("A");
         t.download("A");
         t.scan();
         t.pass(5s);
         // The second scan finds nothing heard since the first, so the phone missed a scan. An old
         // version announced afterwards fails it at once.
         t.scan();  // nothing heard since the first: missed
         t.announce("A", "1.9.3");
       },
       "still 1.9.3 after reboot"},
      {"never missed a scan, still old when the time ran out",
       [](Lab& t, int) {
         t.ack("A");
         t.download("A");
         // The phone answers every scan on the old version: 11 scans 5 s apart cover 55 s without
         // a final outcome, and the next 5 s reach the 60 s verify time.
         for (int i = 0; i < 11; ++i) {
           t.scan();
           t.announce("A", "1.9.3");
           t.pass(5s);
           EXPECT_FALSE(t.outcomes_.phone("A")->final()) << i;
         }
         t.pass(5s);
       },
       "still 1.9.3 after reboot"},
      {"never seen again", [](Lab& t, int) { t.ack("A"); t.download("A"); t.pass(60s); }, "not seen after update"},
      {"interrupted", [](Lab& t, int) { t.ack("A"); t.outcomes_.interrupt(t.now_); }, "interrupted"},
      {"its row was gone at every pass",
       [](Lab& t, int job) {
         // true means the row was cleared, false that it was unticked, and each gives its own
         // reason.
         t.outcomes_.not_ordered(job, "A", true);
         t.outcomes_.batch_passes_ended(job, t.now_);
       },
       "not ordered (row cleared)"},
      {"unticked before its order left",
       [](Lab& t, int job) {
         t.outcomes_.not_ordered(job, "A", false);
         t.outcomes_.batch_passes_ended(job, t.now_);
       },
       "not ordered (unticked)"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh Lab and job, so no case leaves state for the next.
    Lab lab;
    const int job = lab.outcomes_.begin_batch({note("A")}, lab.now_);
    c.run(lab, job);
    ASSERT_TRUE(lab.outcomes_.phone("A")->final()) << c.what;
    EXPECT_EQ(lab.stage("A"), UpdateStage::Failed) << c.what;
    EXPECT_EQ(lab.outcome("A"), c.expected) << c.what;
    EXPECT_TRUE(lab.outcomes_.job_finished(job)) << c.what;
  }
}

TEST_F(Outcomes, NoUpdatedForAnotherVersionOrAFileWithoutOne) {
  UpdateOrderNote unversioned = note("B");
  unversioned.file_version = "";
  outcomes_.begin_batch({note("A"), unversioned}, now_);
  for (const char* mac : {"A", "B"}) {
    ack(mac);
    download(mac);
  }
  announce("A", "2.2.1");
  announce("A", "2.2.0x");
  // Another version, a suffixed version, a null and an empty version neither update nor fail the
  // phone.
  announce("A", nullptr);
  announce("B", "");
  EXPECT_FALSE(outcomes_.phone("A")->final());
  EXPECT_FALSE(outcomes_.phone("B")->final());
  pass(60s);
  // When the verify time runs out, the outcome names the last version announced.
  EXPECT_EQ(outcome("A"), "still 2.2.0x after reboot");
  // B's file carries no version, so B can never be "updated" and fails.
  EXPECT_EQ(stage("B"), UpdateStage::Failed);
}

TEST_F(Outcomes, AFinalOutcomeStaysThroughLateRepliesOfTheSameJob) {
  const int job = outcomes_.begin_batch({note("A")}, now_);
  outcomes_.batch_passes_ended(job, now_);
  ASSERT_EQ(outcome("A"), "no answer");
  ack("A");
  download("A");
  announce("A", "2.2.0");
  pass(120s);
  // Once final, the outcome ignores later replies and version announcements of its job.
  EXPECT_EQ(outcome("A"), "no answer");
  EXPECT_TRUE(outcomes_.holds_outcome("A"));
  EXPECT_EQ(outcomes_.take_finished_jobs().size(), 1u);

  // Only a reply of the job that ordered it keeps the cell: download
  // progress and that job's seq (or its negation); another order's
  // acknowledgement is shown as usual.
  EXPECT_TRUE(outcomes_.holds_outcome("A", std::nullopt));
  EXPECT_TRUE(outcomes_.holds_outcome("A", 7));
  // -7 is the negation of the order's seq 7 and counts like 7 itself.
  EXPECT_TRUE(outcomes_.holds_outcome("A", -7));
  EXPECT_FALSE(outcomes_.holds_outcome("A", 8));
  EXPECT_FALSE(outcomes_.holds_outcome("A", 0));
  EXPECT_FALSE(outcomes_.holds_outcome("B", 7));

  // A new order starts it afresh.
  outcomes_.single_order(note("A", "desk", 9), now_);
  EXPECT_FALSE(outcomes_.holds_outcome("A"));
  EXPECT_EQ(stage("A"), UpdateStage::Ordered);
}

TEST_F(Outcomes, OnlyAnAnswerToTheOrdersSeqCountsAndASingleOrderWaitsTenSeconds) {
  outcomes_.single_order(note("A", "desk", 12), now_);
  ack("A", 11);
  // Acknowledgements for seq 11 or 0 are not answers to the order with seq 12.
  ack("A", 0);
  EXPECT_EQ(stage("A"), UpdateStage::Ordered);
  ack("A", -12);
  EXPECT_EQ(stage("A"), UpdateStage::Acknowledged);

  outcomes_.single_order(note("B", "desk", 13), now_);
  pass(9900ms);
  // 9.9 s after a single order it still waits; at 10 s it has no answer.
  EXPECT_EQ(stage("B"), UpdateStage::Ordered);
  pass(100ms);
  EXPECT_EQ(outcome("B"), "no answer");
  // A chunk request of another file is not this order's download.
  outcomes_.single_order(note("C", "desk", 14), now_);
  // The file name differs from the order's file, so the request is ignored.
  outcomes_.chunk_requested("C", "T21_1.0.0.gzf", 1000, 1000, now_);
  EXPECT_EQ(stage("C"), UpdateStage::Ordered);
}

TEST_F(Outcomes, ARowThatComesBackShowsItsOutcomeAgain) {
  outcomes_.begin_batch({note("A")}, now_);
  ack("A");
  download("A");
  scan();
  announce("A", "2.2.0");
  outcomes_.take_notify_writes();
  announce("A", "2.2.0");  // an ordinary announcement: the row still has its text
  // Announcing the same version again writes nothing, because the row still shows its text.
  EXPECT_TRUE(outcomes_.take_notify_writes().empty());
  announce("A", "2.2.0", /*new_row=*/true);  // after Clear or the row cap
  const auto writes = outcomes_.take_notify_writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].second, "updated to 2.2.0");
}

TEST_F(Outcomes, AJobEndsWithItsLastPhoneAndAPhoneOrderedAgainLeavesIt) {
  const int first = outcomes_.begin_batch({note("A"), note("B"), note("C")}, now_);
  ack("A");
  download("A");
  scan();
  announce("A", "2.2.0");
  EXPECT_FALSE(outcomes_.job_finished(first));
  // B is ordered again on its own: the first job no longer waits for it.
  const int second = outcomes_.single_order(note("B", "desk", 8), now_);
  outcomes_.batch_passes_ended(first, now_);
  // With B moved to the second job, the first job holds A (updated) and C, which fails as "no
  // answer" when the passes end.
  EXPECT_TRUE(outcomes_.job_finished(first));
  EXPECT_FALSE(outcomes_.job_finished(second));
  const auto jobs = outcomes_.take_finished_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].job, first);
  EXPECT_EQ(format_update_summary(jobs[0].phones), "update: 1 updated, 1 failed (desk no answer)");
  EXPECT_EQ(outcomes_.job_phones(first).size(), 2u);
  EXPECT_EQ(outcomes_.job_phones(second).size(), 1u);
  EXPECT_EQ(outcomes_.latest_job(), second);
  // An empty batch opens no job and returns 0.
  EXPECT_EQ(outcomes_.begin_batch({}, now_), 0);
}

TEST_F(Outcomes, AJobIsUnfinishedUntilItsLastOutcomeAndKnowsWhoAnswered) {
  EXPECT_FALSE(outcomes_.jobs_unfinished());
  const int job = outcomes_.begin_batch({note("A"), note("B")}, now_);
  EXPECT_TRUE(outcomes_.jobs_unfinished());
  EXPECT_FALSE(outcomes_.answered(job, "A"));
  ack("A");
  EXPECT_TRUE(outcomes_.answered(job, "A"));
  EXPECT_FALSE(outcomes_.answered(job + 1, "A"));
  // Because A has already answered, not_ordered leaves it as it is.
  outcomes_.not_ordered(job, "A", true);  // answered already: not a phone without an order
  EXPECT_EQ(stage("A"), UpdateStage::Acknowledged);
  outcomes_.batch_passes_ended(job, now_);
  EXPECT_EQ(outcome("B"), "no answer");
  // B is final, but A is still downloading, so the job stays open.
  EXPECT_TRUE(outcomes_.jobs_unfinished());  // A is still downloading
  download("A");
  announce("A", "2.2.0");
  EXPECT_FALSE(outcomes_.jobs_unfinished());
  // outcome_fields splits the outcome: "updated" with an empty reason, or "failed" with the text
  // as its reason.
  EXPECT_EQ(outcome_fields(*outcomes_.phone("A")).outcome, "updated");
  EXPECT_EQ(outcome_fields(*outcomes_.phone("B")).reason, "no answer");
}

TEST(UpdateSummary, NamesAtMostTenFailedPhonesByHostOrAddress) {
  std::vector<PhoneUpdate> phones;
  for (int i = 0; i < 14; ++i) {
    PhoneUpdate p;
    // Phone 1 has no host but is updated, so the summary never names it.
    p.host = i == 1 ? "" : "desk-" + std::to_string(i);
    p.ip = "10.0.0." + std::to_string(i);
    p.stage = i < 2 ? UpdateStage::Updated : UpdateStage::Failed;
    p.outcome = i < 2 ? "updated to 2.0" : "no answer";
    phones.push_back(p);
  }
  // A failed phone without a host is named by its IP, here 10.0.0.2.
  phones[2].host = "";
  phones[3].outcome = "stalled at 45 %";
  // The failed phones 2 to 11 are named, and phones 12 and 13 are counted as "and 2 more".
  EXPECT_EQ(format_update_summary(phones),
            "update: 2 updated, 12 failed (10.0.0.2 no answer, desk-3 stalled at 45 %, desk-4 no answer, "
            "desk-5 no answer, desk-6 no answer, desk-7 no answer, desk-8 no answer, desk-9 no answer, "
            "desk-10 no answer, desk-11 no answer, and 2 more)");
  phones.resize(12);
  // With 12 phones, exactly 10 fail, so all are named and no "more" appears. The search starts at
  // offset 60, past the line's opening.
  EXPECT_EQ(format_update_summary(phones).substr(60).find("more"), std::string::npos);
  // A file size of 0 gives 0 % rather than a division by zero.
  EXPECT_EQ(stalled_text(0, 0), "stalled at 0 %");
  EXPECT_EQ(stalled_text(50, 100), "stalled at 50 %");
}

}  // namespace
}  // namespace durori

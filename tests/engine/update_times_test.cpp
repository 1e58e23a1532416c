// The times a user gives are held to 1 s .. 1 day: as [Update] keys (a value
// out of range keeps the default, and the reader says why) and as options
// (time_range_problem, which durori-cli's options use).
#include "engine/update_tracking.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace durori {
namespace {

// Each case writes a fresh ini, or an empty file when value is null, and reads VerifySeconds with
// default 300. It checks the number returned and the problem text: empty when the value is in
// range. A non-numeric value such as "ten" gets the same out-of-range message as 0 or 86401.
TEST(UpdateTimes, IniValuesOutOfRangeKeepTheDefaultAndSayWhy) {
  testing::TempDir dir;
  const std::string ini = dir.file("durori.ini");
  struct Case {
    const char* value;  // nullptr: no key
    int seconds;
    const char* problem;
  } cases[] = {
      {nullptr, 300, ""},
      {"1", 1, ""},
      {"86400", 86400, ""},
      {"20", 20, ""},
      {"0", 300, "[Update] VerifySeconds=0 is out of range (1 to 86400 seconds): the default 300 is used"},
      {"-5", 300, "[Update] VerifySeconds=-5 is out of range (1 to 86400 seconds): the default 300 is used"},
      {"86401", 300, "[Update] VerifySeconds=86401 is out of range (1 to 86400 seconds): the default 300 is used"},
      {"ten", 300, "[Update] VerifySeconds=ten is out of range (1 to 86400 seconds): the default 300 is used"},
  };
  for (const Case& c : cases) {
    // An empty file stands for "no key", which yields the default with no problem.
    testing::write_file(ini, c.value ? std::string("[Update]\r\nVerifySeconds=") + c.value + "\r\n" : "");
    std::string problem;
    // "-" labels the absent-key case in a failure message.
    EXPECT_EQ(read_update_seconds(ini, "VerifySeconds", 300, &problem), c.seconds) << (c.value ? c.value : "-");
    EXPECT_EQ(problem, c.problem);
  }

  // Both keys are out of range at once. read_update_times falls back for each key on its own
  // (verify 300, stall 60) and adds one problem for each, so the StallSeconds message is second.
  testing::write_file(ini, "[Update]\r\nVerifySeconds=100000\r\nStallSeconds=0\r\n");
  std::vector<std::string> problems;
  const UpdateTimes times = read_update_times(ini, &problems);
  EXPECT_EQ(times.verify, std::chrono::seconds(300));
  EXPECT_EQ(times.stall, std::chrono::seconds(60));
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[1], "[Update] StallSeconds=0 is out of range (1 to 86400 seconds): the default 60 is used");
}

// Fractions inside the range, such as 2.5, pass, while 0.5 is refused. The message echoes the
// value in its shortest form ("86401", "0.5").
TEST(UpdateTimes, OptionValuesOutsideOneSecondToOneDayAreRefused) {
  for (double fine : {1.0, 2.5, 86400.0}) EXPECT_EQ(time_range_problem(fine), "") << fine;
  EXPECT_EQ(time_range_problem(0), "must be between 1 and 86400 seconds (1 s to 1 day), not 0");
  EXPECT_EQ(time_range_problem(0.5), "must be between 1 and 86400 seconds (1 s to 1 day), not 0.5");
  EXPECT_EQ(time_range_problem(86401), "must be between 1 and 86400 seconds (1 s to 1 day), not 86401");
  EXPECT_EQ(time_range_problem(-3), "must be between 1 and 86400 seconds (1 s to 1 day), not -3");
}

}  // namespace
}  // namespace durori

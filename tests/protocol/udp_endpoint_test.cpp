/*
 * Checks advance_command_sequence on a UdpEndpoint: it starts at 1, wraps from 999 back to 1,
 * gives 1 when the stored value is out of range, and hands concurrent callers distinct numbers.
 */
#include "protocol/udp_endpoint.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace durori {
namespace {

TEST(CommandSequence, StartsAtOneAndWrapsAfter999) {
  UdpEndpoint endpoint;
  EXPECT_EQ(advance_command_sequence(endpoint), 1);
  EXPECT_EQ(advance_command_sequence(endpoint), 2);
  endpoint.command_sequence = 998;
  EXPECT_EQ(advance_command_sequence(endpoint), 999);
  // The step after 999 wraps to 1, not 1000.
  EXPECT_EQ(advance_command_sequence(endpoint), 1);
  endpoint.command_sequence = -5;  // outside 1..999 after the step
  EXPECT_EQ(advance_command_sequence(endpoint), 1);
}

TEST(CommandSequence, ConcurrentAdvancesNeverShareANumber) {
  UdpEndpoint endpoint;
  constexpr int kThreads = 4;
  constexpr int kEach = 240;  // 960 numbers in all: no wrap
  std::vector<std::vector<int>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) taken[static_cast<size_t>(t)].push_back(advance_command_sequence(endpoint));
    });
  }
  for (auto& t : threads) t.join();
  std::set<int> all;
  for (const auto& v : taken) all.insert(v.begin(), v.end());
  // 960 distinct values whose smallest is 1 and largest is 960 must be exactly 1..960, so no
  // number was skipped or given twice.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), kThreads * kEach);
}

}  // namespace
}  // namespace durori

#include "firmware/version_compare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace durori {
namespace {

int sign(int v) { return (v > 0) - (v < 0); }

TEST(VersionCompare, ReadsDigitRunsAsNumbers) {
  const struct {
    const char* lower;
    const char* higher;
  } cases[] = {
      {"1.9", "1.10"},                  // byte order would say otherwise
      {"1.9", "2.0"},
      {"9", "10"},
      {"1.2", "1.3"},                   // same shape: as byte order
      {"V1.2a", "V1.2b"},
      {"1.2", "1.2.1"},                 // a text that ends first sorts first
      {"", "0"},
      {"1.a", "1.b"},
      {"1.0", "1.a"},                   // digits against a letter: by byte value
      {"A1", "a1"},                     // letter case is not folded
      {"1.01", "1.1"},                  // equal values: more leading zeros first
      {"1.00.0", "1.0.0"},
      {"1.1.0", "1.01.9"},              // a later difference in value decides over leading zeros
      {"99999999999999999999", "100000000000000000000"},  // beyond 64 bits
  };
  for (const auto& c : cases) {
    EXPECT_LT(gzf_compare_versions(c.lower, c.higher), 0) << c.lower << " < " << c.higher;
    EXPECT_GT(gzf_compare_versions(c.higher, c.lower), 0) << c.higher << " > " << c.lower;
  }
  for (const char* same : {"", "1.9", "1.10", "01.007b", "V2.0.0.1234"}) {
    EXPECT_EQ(gzf_compare_versions(same, same), 0) << same;
  }
}

// Different texts never compare equal, and the order is total: antisymmetric
// and transitive, so no two phones and files can each tick the other.
TEST(VersionCompare, IsATotalOrderOverDistinctTexts) {
  const std::vector<std::string> texts = {"",      "0",     "00",   "1",     "01",     "1.0",  "1.00",
                                          "1.01",  "1.1",   "1.9",  "1.10",  "1.010",  "2.0",  "1.0a",
                                          "1.0.0", "1.a",   "a",    "A",     "10",     "010",  "1..0"};
  for (const auto& a : texts) {
    for (const auto& b : texts) {
      const int ab = sign(gzf_compare_versions(a.c_str(), b.c_str()));
      EXPECT_EQ(ab == 0, a == b) << a << " vs " << b;
      EXPECT_EQ(ab, -sign(gzf_compare_versions(b.c_str(), a.c_str()))) << a << " vs " << b;
      for (const auto& c : texts) {
        if (ab < 0 && gzf_compare_versions(b.c_str(), c.c_str()) < 0) {
          EXPECT_LT(gzf_compare_versions(a.c_str(), c.c_str()), 0) << a << " < " << b << " < " << c;
        }
      }
    }
  }
}

}  // namespace
}  // namespace durori

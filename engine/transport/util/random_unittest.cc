#include "engine/transport/util/random.h"

#include <algorithm>
#include <vector>

#include "gtest/gtest.h"

namespace ostrel {
namespace {

std::vector<int> Draw(uint32_t seed, int count) {
  SeedRandom(seed);
  std::vector<int> values;
  for (int i = 0; i < count; ++i) values.push_back(Random15());
  return values;
}

TEST(RandomTest, SameSeedGivesSameSequence) {
  std::vector<int> first = Draw(12345, 1000);
  EXPECT_EQ(Draw(12345, 1000), first);
  EXPECT_NE(Draw(12346, 1000), first);
}

// Over many values the whole 15-bit range is used, and nothing falls outside it.
TEST(RandomTest, ValuesSpanZeroTo32767) {
  std::vector<int> values = Draw(7, 100000);
  auto [min, max] = std::minmax_element(values.begin(), values.end());
  EXPECT_GE(*min, 0);
  EXPECT_LT(*min, 100);
  EXPECT_LE(*max, kRandomMax);
  EXPECT_GT(*max, kRandomMax - 100);
  EXPECT_EQ(kRandomMax, 32767);
}

}  // namespace
}  // namespace ostrel

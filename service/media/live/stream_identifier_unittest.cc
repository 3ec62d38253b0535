#include "service/media/live/stream_identifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace media {
namespace {

// Hands out the given values in order.
Random15Source Scripted(std::vector<int> values) {
  auto next = std::make_shared<size_t>(0);
  return [values, next]() { return values.at((*next)++); };
}

TEST(StreamIdentifierTest, ShiftsTheFirstDrawByTheSecondPlusSixteen) {
  struct Case {
    int value;
    int shift_draw;
    uint32_t expected;
  };
  const Case cases[] = {
      {3, 0, 3u << 16},    {1, 15, 1u << 31},      {32767, 16, 32767u},
      {32767, 31, 32767u << 15}, {5, 47, 5u << 31},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DrawStreamIdentifier(Scripted({c.value, c.shift_draw}), 0, 0), c.expected)
        << c.value << " " << c.shift_draw;
  }
}

TEST(StreamIdentifierTest, DrawsAgainForZeroAndForTheValuesToAvoid) {
  // 0 (zero value), 2 << 31 cut to 0, then two values to avoid, then a fresh one.
  const Random15Source random = Scripted({0, 4, 2, 15, 1, 0, 7, 16, 9, 16});
  EXPECT_EQ(DrawStreamIdentifier(random, 1u << 16, 7u), 9u);
}

TEST(StreamIdentifierTest, TheKernelSourceGivesFifteenBitValuesWithoutSeeding) {
  std::vector<int> draws;
  for (int i = 0; i < 1000; ++i) {
    const int value = KernelRandom15();
    ASSERT_GE(value, 0);
    ASSERT_LE(value, kRandom15Max);
    draws.push_back(value);
  }
  // A reseeded clock-based generator would repeat one value within a second.
  std::sort(draws.begin(), draws.end());
  EXPECT_GT(std::unique(draws.begin(), draws.end()) - draws.begin(), 900);
}

}  // namespace
}  // namespace media

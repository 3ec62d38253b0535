#include "engine/sessions/superlogic/rtp_windows_sender_rate_refresh.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace ostrel {
namespace {

TEST(TargetRateRefreshTest, AudioFrames20MsApartAskEveryEleventhFrame) {
  TargetRateRefresh refresh;
  std::vector<int> asking;
  for (int frame = 0; frame < 40; ++frame) {
    if (refresh.DueAt(static_cast<uint32_t>(1000 + frame * 20)))
      asking.push_back(frame);
  }
  EXPECT_EQ(asking, (std::vector<int>{0, 11, 22, 33}));
  // The capture clock wrapping around keeps the spacing.
  TargetRateRefresh wrapping;
  EXPECT_TRUE(wrapping.DueAt(0xFFFFFF00u));
  EXPECT_FALSE(wrapping.DueAt(0xFFFFFF00u + 200));
  EXPECT_TRUE(wrapping.DueAt(0xFFFFFF00u + 201));
}

TEST(TargetRateRefreshTest, OnlyKnownAndChangedEstimatesReachTheController) {
  const struct {
    TargetRates estimate;
    bool given;
  } steps[] = {
      {{0, 0, 0}, false},         // no estimate yet
      {{0, 10, 50}, false},       // loss and delay without a bit rate
      {{800000, 0, 40}, true},
      {{800000, 0, 40}, false},   // unchanged
      {{800000, 3, 40}, true},    // more loss
      {{800000, 3, 41}, true},    // longer round trip
      {{0, 3, 41}, false},
      {{750000, 3, 41}, true},
  };
  TargetRateRefresh refresh;
  for (size_t i = 0; i < std::size(steps); ++i)
    EXPECT_EQ(refresh.TakeIfChanged(steps[i].estimate), steps[i].given) << "step " << i;
  EXPECT_EQ(refresh.last_given(), (TargetRates{750000, 3, 41}));
}

}  // namespace
}  // namespace ostrel

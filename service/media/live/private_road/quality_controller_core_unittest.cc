/*
 * Checks the decision rules without timers by feeding a core three samples and comparing the
 * level, log text and good count. Fresh cores isolate the table rows, while the later tests keep
 * one core across decisions to follow its count of bad ones.
 */
#include "service/media/live/private_road/quality_controller_core.h"

#include <string>

#include "gtest/gtest.h"

namespace media {
namespace {

// `good` of three seconds kept up with the encoder, then a decision.
QualityControllerCore::Decision DecideAfter(QualityControllerCore* core, int good,
                                            int64_t span_ms, float send_rate) {
  for (int second = 0; second < 3; ++second) {
    // The good seconds come first: 50 against an encode rate of 20 keeps up, 10 does not.
    core->OnSecond(second < good ? 50.0f : 10.0f, 20.0f);
  }
  return core->Decide(span_ms, send_rate);
}

TEST(QualityControllerCoreTest, LevelTable) {
  struct Case {
    int good;
    int64_t span_ms;
    float send_rate;
    int32_t level;
    const char* log;
  };
  // Rows sit on both sides of each limit: 5000 and 5001 ms, 14999 and 15000 ms. Send rates 30 and
  // 40 show that the terrible speed itself is not yet terrible.
  const Case cases[] = {
      {3, -1, 100, 0, ""},
      {0, -5000, 1, 0, ""},
      {3, 0, 100, 0, ""},
      {3, 5000, 100, 0, ""},
      {3, 5001, 100, 2, "PPP:5001 drop P:50"},
      {3, 6000, 100, 2, "PPP:6000 drop P:50"},
      {3, 14999, 100, 2, "PPP:14999 drop P:50"},
      {3, 15000, 100, 1, "PPP:15000 drop P:100"},
      {1, 6000, 100, 2, "PPP:6000 drop P:50"},
      {2, 6000, 100, 3, "PPP:6000 drop P:33"},
      {0, 6000, 100, 1, "PPP:6000 drop P:100"},
      {2, 20000, 30, 100, "III:20000 kTerribleSendSpeed:30"},
      {2, 20000, 40, 1, "PPP:20000 drop P:100"},
      {1, 5000, 1, 0, ""},
  };
  for (const Case& c : cases) {
    // A new core per row holds the bad count to at most one, so it can't force key frames only.
    QualityControllerCore core;
    const auto decision = DecideAfter(&core, c.good, c.span_ms, c.send_rate);
    EXPECT_EQ(decision.level, c.level) << c.good << " " << c.span_ms;
    EXPECT_EQ(decision.log, c.log) << c.good << " " << c.span_ms;
    EXPECT_EQ(decision.good, c.good);
    EXPECT_EQ(core.seconds_sampled(), 0u) << "each decision empties the good seconds";
  }
}

// A send rate of 100 is above the terrible speed, which leaves the count as the sole way to level
// 100.
TEST(QualityControllerCoreTest, ThirdBadDecisionInARowKeepsOnlyKeyFrames) {
  QualityControllerCore core;
  EXPECT_EQ(DecideAfter(&core, 1, 20000, 100).level, 1);
  EXPECT_EQ(DecideAfter(&core, 2, 20000, 100).level, 1);
  const auto third = DecideAfter(&core, 0, 20000, 100);
  EXPECT_EQ(third.level, 100);
  EXPECT_EQ(third.log, "III:20000 terrible_count:3");
  // A decision with three good seconds clears the count.
  EXPECT_EQ(DecideAfter(&core, 3, 1000, 100).level, 0);
  EXPECT_EQ(core.terrible_count(), 0u);
  EXPECT_EQ(DecideAfter(&core, 0, 20000, 100).level, 1);
}

TEST(QualityControllerCoreTest, NoSampleCountsAsTerrible) {
  QualityControllerCore core;
  // With no samples the sum is 0, and the empty queue gives level 0 while the bad count still
  // rises.
  core.Decide(0, 100);
  EXPECT_EQ(core.terrible_count(), 1u);
  // An equal send and encode rate counts as keeping up.
  for (int i = 0; i < 3; ++i) core.OnSecond(20.0f, 20.0f);
  EXPECT_EQ(core.Decide(0, 100).good, 3);
  EXPECT_EQ(core.terrible_count(), 0u);
}

}  // namespace
}  // namespace media

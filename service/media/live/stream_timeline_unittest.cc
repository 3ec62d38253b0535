#include "service/media/live/stream_timeline.h"

#include <gtest/gtest.h>

#include "base/test/simple_test_tick_clock.h"

namespace media {
namespace {

// Every row hands the timeline one unit after `advance_ms` of the clock.
struct Step {
  int64_t advance_ms;
  uint32_t session;
  int64_t timestamp;
  // Expected: none (-1) or the stream time, and whether a later capture begins there.
  int64_t time;
  bool new_capture;
};

TEST(StreamTimelineTest, LaterCapturesGoOnWhereTheStreamStands) {
  const Step steps[] = {
      // The first capture keeps its own times, also when they do not begin at 0.
      {0, 3, 40, 40, false},
      {40, 3, 80, 80, false},
      {0, 3, 70, 70, false},  // Audio a little behind the video.
      {40, 3, 120, 120, false},
      // The next capture begins at 0, 500 ms later: it goes on 500 ms after the stream's
      // latest time, and its other units, audio or video, move with it.
      {500, 4, 0, 620, true},
      {0, 4, 10, 630, false},
      {40, 4, 40, 660, false},
      // A unit of the capture before is not placed; the current one is undisturbed by it.
      {0, 3, 160, -1, false},
      {40, 4, 80, 700, false},
      // A capture whose first unit comes at once still follows the stream's latest time.
      {0, 6, 5, 701, true},
      {0, 6, 6, 702, false},
  };
  base::SimpleTestTickClock clock;
  StreamTimeline timeline(&clock);
  int row = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(row++);
    clock.Advance(base::TimeDelta::FromMilliseconds(step.advance_ms));
    const std::optional<StreamTimeline::Placed> placed =
        timeline.Place(step.session, step.timestamp);
    if (step.time < 0) {
      EXPECT_FALSE(placed);
      continue;
    }
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->time, step.time);
    EXPECT_EQ(placed->new_capture, step.new_capture);
  }
}

TEST(StreamTimelineTest, ANewStreamKeepsItsFirstCapturesTimes) {
  base::SimpleTestTickClock clock;
  StreamTimeline timeline(&clock);
  ASSERT_TRUE(timeline.Place(1, 5000));
  clock.Advance(base::TimeDelta::FromSeconds(3));
  timeline.Reset();
  // Also a capture older than the one the stream before ended with.
  const std::optional<StreamTimeline::Placed> placed = timeline.Place(0, 0);
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->time, 0);
  EXPECT_FALSE(placed->new_capture);
}

TEST(StreamTimelineTest, SessionNumbersThatWrapStillCountAsLater) {
  base::SimpleTestTickClock clock;
  StreamTimeline timeline(&clock);
  ASSERT_TRUE(timeline.Place(0xffffffffu, 100));
  clock.Advance(base::TimeDelta::FromMilliseconds(20));
  const std::optional<StreamTimeline::Placed> placed = timeline.Place(0, 0);
  ASSERT_TRUE(placed);
  EXPECT_TRUE(placed->new_capture);
  EXPECT_EQ(placed->time, 120);
  EXPECT_FALSE(timeline.Place(0xffffffffu, 200));
}

}  // namespace
}  // namespace media

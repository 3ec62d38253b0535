#include "platform/cindral/fps_controller.h"

#include <gtest/gtest.h>

#include <string>

namespace cindral {
namespace {

constexpr int kFps = 25;
constexpr int64_t kFrameIntervalMs = 1000 / kFps;

struct PacingCase {
  const char* name;
  int64_t target_bps;
  int64_t frame_bytes;
  // Send frame rate expected once the bucket has settled, within one frame.
  int expected_fps;
};

// A publisher asking before every frame, 25 times a second, for `seconds`; returns the send
// frame rates seen each second and the bits sent during the last `measure_seconds`.
struct PublishRun {
  std::vector<int> rates;
  int64_t measured_bits = 0;
};

PublishRun Publish(FpsController* controller, int64_t* now_ms, int seconds, int64_t frame_bytes,
            int key_every = 0, int measure_seconds = 0) {
  PublishRun run;
  for (int frame = 0; frame < seconds * kFps; ++frame) {
    const bool key = key_every > 0 && frame % key_every == 0;
    const int64_t size = key ? frame_bytes * 5 : frame_bytes;
    if (!controller->ShouldDropFrame(*now_ms)) {
      controller->OnEncodedFrame(size, key, *now_ms);
      if (frame >= (seconds - measure_seconds) * kFps)
        run.measured_bits += size * 8;
    }
    *now_ms += kFrameIntervalMs;
    if ((frame + 1) % kFps == 0)
      run.rates.push_back(controller->SendFrameRate(*now_ms - 1));
  }
  return run;
}

TEST(FpsControllerTest, SendRateFollowsTheTargetRate) {
  const PacingCase cases[] = {
      {"under the target: nothing dropped", 1000000, 4000, 25},
      {"exactly at the target", 800000, 4000, 25},
      {"twice the target: every other frame", 500000, 5000, 12},
      {"four times the target", 250000, 5000, 6},
      {"far over the target: still some frames", 50000, 5000, 1},
      {"no target known", 0, 50000, 25},
  };
  for (const PacingCase& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t now_ms = 1000;
    FpsController controller(c.target_bps, now_ms);
    const PublishRun run = Publish(&controller, &now_ms, 20, c.frame_bytes, 0, 10);
    for (size_t second = 5; second < run.rates.size(); ++second)
      EXPECT_NEAR(run.rates[second], c.expected_fps, 1) << "second " << second;
    if (c.target_bps > 0) {
      // Over ten seconds the video keeps to the target, give or take the bucket's burst.
      EXPECT_LE(run.measured_bits, c.target_bps * 10 + c.target_bps / 2 + c.frame_bytes * 8);
    }
  }
}

TEST(FpsControllerTest, AKeyFrameCostsTheFramesAfterIt) {
  int64_t now_ms = 0;
  FpsController controller(400000, now_ms);
  // 2000-byte frames are exactly the target; a key frame of 50,000 bytes is a second's worth.
  Publish(&controller, &now_ms, 2, 2000);
  EXPECT_FALSE(controller.ShouldDropFrame(now_ms));
  controller.OnEncodedFrame(50000, true, now_ms);
  int dropped = 0;
  for (int frame = 0; frame < 2 * kFps; ++frame) {
    now_ms += kFrameIntervalMs;
    if (controller.ShouldDropFrame(now_ms)) {
      ++dropped;
    } else {
      controller.OnEncodedFrame(2000, false, now_ms);
    }
  }
  // The bucket drains to its burst window in half a second: about that many frames go.
  EXPECT_GE(dropped, 10);
  EXPECT_LE(dropped, 15);
  // Frames sent against the advice leave at most a second's debt behind.
  for (int i = 0; i < 20; ++i)
    controller.OnEncodedFrame(50000, false, now_ms);
  now_ms += 2000;
  controller.OnEncodedFrame(1, false, now_ms);
  EXPECT_FALSE(controller.ShouldDropFrame(now_ms));
}

TEST(FpsControllerTest, ANewTargetChangesThePaceFromThenOn) {
  int64_t now_ms = 0;
  FpsController controller(2000000, now_ms);
  const PublishRun fast = Publish(&controller, &now_ms, 5, 5000);
  EXPECT_EQ(fast.rates.back(), 25);
  controller.SetTargetRate(500000, now_ms);
  const PublishRun slow = Publish(&controller, &now_ms, 5, 5000);
  EXPECT_NEAR(slow.rates.back(), 12, 1);
  controller.SetTargetRate(2000000, now_ms);
  const PublishRun again = Publish(&controller, &now_ms, 3, 5000);
  EXPECT_EQ(again.rates.back(), 25);
}

TEST(FpsControllerTest, TheRateCountsTheLastSecondOnly) {
  int64_t now_ms = 0;
  FpsController controller(0, now_ms);
  for (int i = 0; i < 10; ++i)
    controller.OnEncodedFrame(100, false, now_ms + i * 100);
  EXPECT_EQ(controller.SendFrameRate(999), 10);
  EXPECT_EQ(controller.SendFrameRate(1000), 9);
  EXPECT_EQ(controller.SendFrameRate(5000), 0);
}

TEST(FpsControllerTest, ABackwardClockDrainsNothing) {
  FpsController controller(80000, 10000);  // 10 kB a second
  controller.OnEncodedFrame(10000, false, 10000);
  EXPECT_TRUE(controller.ShouldDropFrame(9000));
  EXPECT_EQ(controller.bucket_bits(), 80000);
  EXPECT_FALSE(controller.ShouldDropFrame(9600));  // 600 ms after the earlier time
}

}  // namespace
}  // namespace cindral

#include "platform/cindral/fps_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cindral/cindral_test_support.h"

namespace cindral {
namespace {

constexpr int kFps = 25;
constexpr int64_t kFrameIntervalMs = 1000 / kFps;

// A publisher on the test's clocks. Its capture clock has an origin of its own, apart from the
// monotonic clock, as a host's has.
struct Publisher {
  explicit Publisher(FpsController* c, int64_t start_ms = 1000) : controller(c), now_ms(start_ms) {}

  // Asks before the frame, as the publish adapter's host does; a publisher that follows the
  // advice leaves the frame out. True when the frame was sent.
  bool Offer(int64_t size_bytes, bool key, bool follow_advice, bool* advised_drop = nullptr) {
    const bool drop = controller->ShouldDropFrame(now_ms);
    if (advised_drop != nullptr)
      *advised_drop = drop;
    if (drop && follow_advice)
      return false;
    controller->OnEncodedFrame(size_bytes, key, timestamp_ms, now_ms);
    return true;
  }
  void NextFrame() {
    now_ms += kFrameIntervalMs;
    timestamp_ms += kFrameIntervalMs;
  }

  FpsController* controller;
  int64_t now_ms;
  uint32_t timestamp_ms = 90000;
};

// Frames of one size (a key frame of five times that every `key_every`) for `seconds`, the
// advice followed; returns the send frame rates seen each second and the bits sent during the
// last `measure_seconds`.
struct PublishRun {
  std::vector<int> rates;
  int64_t measured_bits = 0;
};

PublishRun Publish(Publisher* publisher, int seconds, int64_t frame_bytes, int key_every = 0,
                   int measure_seconds = 0) {
  PublishRun run;
  for (int frame = 0; frame < seconds * kFps; ++frame) {
    const bool key = key_every > 0 && frame % key_every == 0;
    const int64_t size = key ? frame_bytes * 5 : frame_bytes;
    if (publisher->Offer(size, key, true) && frame >= (seconds - measure_seconds) * kFps)
      run.measured_bits += size * 8;
    publisher->NextFrame();
    if ((frame + 1) % kFps == 0)
      run.rates.push_back(publisher->controller->SendFrameRate(publisher->now_ms - 1));
  }
  return run;
}

TEST(FpsControllerTest, SendRateFollowsTheTargetRate) {
  struct PacingCase {
    const char* name;
    int64_t target_bps;
    int64_t frame_bytes;
    // Send frame rate expected once the bucket has settled, within one frame.
    int expected_fps;
  };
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
    FpsController controller(c.target_bps, 1000);
    Publisher publisher(&controller);
    const PublishRun run = Publish(&publisher, 20, c.frame_bytes, 0, 10);
    for (size_t second = 5; second < run.rates.size(); ++second)
      EXPECT_NEAR(run.rates[second], c.expected_fps, 1) << "second " << second;
    if (c.target_bps > 0) {
      // Over ten seconds the video keeps to the target, give or take the bucket's second.
      EXPECT_LE(run.measured_bits, c.target_bps * 11 + c.frame_bytes * 8);
      EXPECT_GE(run.measured_bits,
                std::min(c.target_bps, c.frame_bytes * 8 * kFps) * 9);
    }
  }
}

TEST(FpsControllerTest, AKeyFrameCostsOnlyWhatExceedsTheBucket) {
  struct KeyCase {
    const char* name;
    int64_t key_bytes;
    int min_dropped;
    int max_dropped;
  };
  // 2000-byte frames are exactly the 400 kbit/s target, 16 kbit a frame; what a key frame
  // brings above the bucket's 400 kbit drains by 16 kbit a frame interval.
  const KeyCase cases[] = {
      {"0.9 s worth: fits", 45000, 0, 0},
      {"1.5 s worth: about half a second of frames", 75000, 11, 14},
      {"2 s worth: about a second of frames", 100000, 23, 26},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    FpsController controller(400000, 0);
    Publisher publisher(&controller);
    Publish(&publisher, 2, 2000);
    ASSERT_TRUE(publisher.Offer(c.key_bytes, true, true));
    int dropped = 0;
    for (int frame = 0; frame < 2 * kFps; ++frame) {
      publisher.NextFrame();
      if (!publisher.Offer(2000, false, true))
        ++dropped;
    }
    EXPECT_GE(dropped, c.min_dropped);
    EXPECT_LE(dropped, c.max_dropped);
  }
}

TEST(FpsControllerTest, FramesSentAgainstTheAdviceLeaveAtMostASecondOfDebt) {
  FpsController controller(400000, 0);
  Publisher publisher(&controller);
  // Twenty 400 kbit frames in one instant: 8 Mbit sent, but the debt before the last is cut
  // to the bucket's second.
  for (int i = 0; i < 20; ++i)
    controller.OnEncodedFrame(50000, false, publisher.timestamp_ms, publisher.now_ms);
  EXPECT_TRUE(controller.ShouldDropFrame(publisher.now_ms));
  EXPECT_EQ(controller.BucketBits(publisher.now_ms), 800000);
  // Two seconds later everything has drained.
  publisher.now_ms += 2000;
  publisher.timestamp_ms += 2000;
  EXPECT_FALSE(controller.ShouldDropFrame(publisher.now_ms));
  controller.OnEncodedFrame(1, false, publisher.timestamp_ms, publisher.now_ms);
  EXPECT_EQ(controller.BucketBits(publisher.now_ms), 8);
}

TEST(FpsControllerTest, ANewTargetChangesThePaceFromThenOn) {
  FpsController controller(2000000, 0);
  Publisher publisher(&controller);
  const PublishRun fast = Publish(&publisher, 5, 5000);
  EXPECT_EQ(fast.rates.back(), 25);
  controller.SetTargetRate(500000, publisher.now_ms);
  const PublishRun slow = Publish(&publisher, 5, 5000);
  EXPECT_NEAR(slow.rates.back(), 12, 1);
  controller.SetTargetRate(2000000, publisher.now_ms);
  const PublishRun again = Publish(&publisher, 3, 5000);
  EXPECT_EQ(again.rates.back(), 25);
}

TEST(FpsControllerTest, TheRateCountsTheLastSecondOnly) {
  FpsController controller(0, 0);
  for (int i = 0; i < 10; ++i)
    controller.OnEncodedFrame(100, false, static_cast<uint32_t>(5000 + i * 100), i * 100);
  EXPECT_EQ(controller.SendFrameRate(999), 10);
  EXPECT_EQ(controller.SendBitRate(999), 8000);
  EXPECT_EQ(controller.SendFrameRate(1000), 9);
  EXPECT_EQ(controller.SendBitRate(1000), 7200);
  EXPECT_EQ(controller.SendFrameRate(5000), 0);
  EXPECT_EQ(controller.SendBitRate(5000), 0);
}

// Two frames of 40 kbit at a target of 1000 bits per ms: what the bucket holds after the
// second shows how much time the controller counted between them.
TEST(FpsControllerTest, TheCaptureClockSetsTheDrain) {
  struct ClockCase {
    const char* name;
    uint32_t first_timestamp_ms;
    uint32_t second_timestamp_ms;
    int64_t monotonic_step_ms;
    int64_t expected_bits;
  };
  const ClockCase cases[] = {
      {"40 ms apart", 1000, 1040, 40, 40000},
      {"handed over at once, captured 40 ms apart", 1000, 1040, 0, 40000},
      {"handed over late: the capture clock still rules", 1000, 1040, 500, 40000},
      {"the 32-bit capture clock wraps", 0xFFFFFFECu, 20, 0, 40000},
      {"the capture clock stood still: the monotonic time counts", 1000, 1000, 25, 55000},
      {"the capture clock went back: the monotonic time counts", 1000, 600, 10, 70000},
      {"no time passed on either clock", 1000, 1000, 0, 80000},
      {"an hour's gap empties the bucket", 1000, 1000 + 3600000, 0, 40000},
      {"the monotonic clock went back", 1000, 1000, -300, 80000},
  };
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.name);
    FpsController controller(1000000, 50000);
    controller.OnEncodedFrame(5000, false, c.first_timestamp_ms, 50000);
    const int64_t now_ms = 50000 + c.monotonic_step_ms;
    controller.OnEncodedFrame(5000, false, c.second_timestamp_ms, now_ms);
    EXPECT_EQ(controller.BucketBits(now_ms), c.expected_bits);
  }
}

TEST(FpsControllerTest, BurstsOfHandOverAtTheTargetRateAreNotDropped) {
  // A sending thread that stalls for two seconds and then hands over their 50 frames at once:
  // 2 Mbit in an instant of the monotonic clock, but captured at exactly the target.
  FpsController controller(1000000, 0);
  Publisher publisher(&controller);
  int advised = 0;
  for (int burst = 0; burst < 5; ++burst) {
    for (int frame = 0; frame < 2 * kFps; ++frame) {
      bool drop = false;
      publisher.Offer(5000, frame == 0, false, &drop);
      advised += drop ? 1 : 0;
      publisher.timestamp_ms += kFrameIntervalMs;
    }
    EXPECT_EQ(controller.SendFrameRate(publisher.now_ms), 25);
    publisher.now_ms += 2000;
  }
  EXPECT_EQ(advised, 0);
}

TEST(FpsControllerTest, AdviceEndsWhileThePublisherDropsAndSendsNothing) {
  FpsController controller(400000, 0);
  Publisher publisher(&controller);
  controller.OnEncodedFrame(75000, true, publisher.timestamp_ms, publisher.now_ms);  // 600 kbit
  // No frame comes while the advice holds; the monotonic clock alone lets it end after the
  // 200 kbit above the bucket have drained: half a second.
  EXPECT_TRUE(controller.ShouldDropFrame(publisher.now_ms + 499));
  EXPECT_FALSE(controller.ShouldDropFrame(publisher.now_ms + 500));
  EXPECT_EQ(controller.SendFrameRate(publisher.now_ms + 999), 1);
  EXPECT_EQ(controller.SendFrameRate(publisher.now_ms + 1000), 0);
}

// The publish road of a real encoder: a 640x360, 25 fps clip that libx264 encodes at
// 1000 kbit/s (the encoder's own buffer two seconds, a key frame every 2 s), offered the way
// the publish adapter's host offers frames: the advice asked before each video frame, the
// estimate refreshed every 200 ms of capture time once the session sends steadily (after 3 s;
// until then the controller paces to the configured video bitrate).
struct EncodedFrame {
  int64_t bytes;
  bool key;
};

class X264StreamTest : public ::testing::TestWithParam<int64_t> {
 protected:
  static constexpr int64_t kConfiguredBitrate = 1000000;
  static constexpr int kSeconds = 25;

  // Encoded once for every test of the file.
  static const std::vector<EncodedFrame>& Frames() {
    static const std::vector<EncodedFrame> frames = EncodeClip();
    return frames;
  }

  static std::vector<EncodedFrame> EncodeClip() {
    const std::string sizes = testing_support::RunCapture(
        "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=640x360:rate=25:duration=" +
        std::to_string(kSeconds) +
        " -c:v libx264 -preset veryfast -profile:v main -bf 0 -g 50 -threads 1"
        " -pix_fmt yuv420p -b:v 1000k -maxrate 1000k -bufsize 2000k -f h264 - |"
        " ffprobe -v error -f h264 -show_entries packet=size,flags -of csv=p=0 -");
    std::vector<EncodedFrame> frames;
    std::istringstream lines(sizes);
    std::string line;
    while (std::getline(lines, line)) {
      const size_t comma = line.find(',');
      if (comma == 0 || comma == std::string::npos || comma + 1 >= line.size())
        continue;
      frames.push_back({std::stoll(line.substr(0, comma)), line[comma + 1] == 'K'});
    }
    return frames;
  }

  void SetUp() override {
    ASSERT_EQ(Frames().size(), static_cast<size_t>(kSeconds * kFps))
        << "ffmpeg and ffprobe should have made the clip";
  }

  struct RoadRun {
    int advised = 0;
    int sent = 0;
    int64_t bits_after_start = 0;  // sent from the 5th second on
  };

  // `target_bps` is the estimate the session reports once it sends steadily.
  static RoadRun Run(int64_t target_bps, bool follow_advice) {
    std::mt19937 random(20240611);
    // The host's sending thread wakes up to 15 ms late for each frame.
    std::uniform_int_distribution<int64_t> lateness(0, 15);
    constexpr int64_t kStartMs = 7000;
    constexpr uint32_t kFirstTimestampMs = 10000;
    FpsController controller(kConfiguredBitrate, kStartMs);
    RoadRun run;
    uint32_t last_refresh_ms = kFirstTimestampMs;
    for (size_t i = 0; i < Frames().size(); ++i) {
      const uint32_t timestamp_ms = kFirstTimestampMs + static_cast<uint32_t>(i * kFrameIntervalMs);
      const int64_t now_ms = kStartMs + static_cast<int64_t>(i) * kFrameIntervalMs + lateness(random);
      if (timestamp_ms - kFirstTimestampMs >= 3000 && timestamp_ms - last_refresh_ms > 200) {
        last_refresh_ms = timestamp_ms;
        controller.SetTargetRate(target_bps, now_ms);
      }
      const bool drop = controller.ShouldDropFrame(now_ms);
      run.advised += drop ? 1 : 0;
      if (drop && follow_advice)
        continue;
      const EncodedFrame& frame = Frames()[i];
      controller.OnEncodedFrame(frame.bytes, frame.key, timestamp_ms, now_ms);
      ++run.sent;
      if (i >= 5 * kFps)
        run.bits_after_start += frame.bytes * 8;
    }
    return run;
  }

};

using X264StreamAtItsTargetTest = X264StreamTest;
using X264StreamAboveItsTargetTest = X264StreamTest;

TEST_P(X264StreamAtItsTargetTest, FewOrNoFramesAreAdvisedToDrop) {
  const RoadRun ignored = Run(GetParam(), false);
  EXPECT_LE(ignored.advised, kSeconds * kFps / 50);
  const RoadRun followed = Run(GetParam(), true);
  EXPECT_GE(followed.sent, kSeconds * kFps * 49 / 50);
}

INSTANTIATE_TEST_SUITE_P(Targets, X264StreamAtItsTargetTest,
                         ::testing::Values(1000000, 1500000, 2500000));

TEST_P(X264StreamAboveItsTargetTest, TheVideoIsThinnedToTheTarget) {
  const int64_t target_bps = GetParam();
  // Sent anyway: from a second or two after the estimate fell, every frame is over the target.
  const RoadRun ignored = Run(target_bps, false);
  EXPECT_GE(ignored.advised, kSeconds * kFps * 3 / 4);
  // Followed: the 20 seconds after the start carry about the target, the bucket's second at
  // most above it.
  const RoadRun followed = Run(target_bps, true);
  const int64_t measured_seconds = kSeconds - 5;
  EXPECT_LE(followed.bits_after_start, target_bps * (measured_seconds + 1) + 200000);
  EXPECT_GE(followed.bits_after_start, target_bps * (measured_seconds - 1));
  EXPECT_LT(followed.sent, kSeconds * kFps * 3 / 4);
}

INSTANTIATE_TEST_SUITE_P(Targets, X264StreamAboveItsTargetTest,
                         ::testing::Values(300000, 500000));

}  // namespace
}  // namespace cindral

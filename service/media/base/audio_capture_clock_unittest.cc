// The audio capture clock against scripted deliveries: buffers handed over together, delivery
// jitter, a device whose sample clock runs apart from the capture clock, samples lost in a
// stall, a backlog delivered in one burst, and callers that hand over nonsense. Times always
// rise strictly, and stay on the capture clock.
#include "service/media/base/audio_capture_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace media {
namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kBytesPerFrame = 4;  // 16-bit stereo
constexpr int64_t kBufferBytes = 480 * kBytesPerFrame;  // 10 ms
constexpr int64_t kBufferUs = 10000;

base::TimeTicks At(int64_t us) { return base::TimeTicks::FromInternalValue(us); }
int64_t Us(base::TimeTicks time) { return time.ToInternalValue(); }

// Each time at least half a 10 ms buffer after the one before.
::testing::AssertionResult RiseByHalfABuffer(const std::vector<int64_t>& times) {
  for (size_t i = 1; i < times.size(); ++i) {
    if (times[i] - times[i - 1] < kBufferUs / 2) {
      return ::testing::AssertionFailure() << "buffer " << i << " at " << times[i]
                                           << " us, the one before at " << times[i - 1];
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(AudioCaptureClockTest, BuffersHandedOverTogetherGetTimesOfTheirOwn) {
  AudioCaptureClock clock(kRate, kBytesPerFrame);
  const int64_t start = 5'000'000;
  EXPECT_EQ(Us(clock.Stamp(At(start), kBufferBytes)), start) << "the first starts the count";
  // Six buffers the device held back and handed over at one moment.
  std::vector<int64_t> times = {start};
  for (int i = 0; i < 6; ++i) times.push_back(Us(clock.Stamp(At(start + 15000), kBufferBytes)));
  EXPECT_TRUE(RiseByHalfABuffer(times));
  // In the whole milliseconds of an FLV tag they still differ.
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i] / 1000, times[i - 1] / 1000);
}

// A device delivering its buffers late by a random amount (now and then so late that two come
// together), for ten minutes, with its sample clock at, above and below the capture clock's
// pace. The times rise strictly, never stray far from the true capture time, and on average
// sit where the clock put them: sound keeps the sync it has with the pictures.
TEST(AudioCaptureClockTest, TimesFollowTheClockThroughJitterAndDrift) {
  const struct {
    const char* what;
    double device_pace;  // capture-clock microseconds per device microsecond
  } kCases[] = {{"same pace", 1.0}, {"device 0.5 % slow", 1.005}, {"device 0.5 % fast", 0.995}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::mt19937 random(7);
    std::uniform_int_distribution<int64_t> lateness_us(0, 30000);
    AudioCaptureClock clock(kRate, kBytesPerFrame);
    std::vector<int64_t> times;
    double worst_stray_us = 0;
    double clock_offset_sum_us = 0;
    constexpr int kBuffers = 60000;
    int64_t last_delivery = 0;
    for (int i = 0; i < kBuffers; ++i) {
      const int64_t captured = 1'000'000 + static_cast<int64_t>(i * kBufferUs * c.device_pace);
      // Deliveries keep their order: a late one holds the next ones back with it.
      const int64_t delivered = std::max(last_delivery, captured + lateness_us(random));
      last_delivery = delivered;
      const int64_t time = Us(clock.Stamp(At(delivered), kBufferBytes));
      times.push_back(time);
      worst_stray_us = std::max(worst_stray_us, std::abs(static_cast<double>(time - captured)));
      clock_offset_sum_us += static_cast<double>(time - delivered);
    }
    EXPECT_TRUE(RiseByHalfABuffer(times));
    EXPECT_LT(worst_stray_us, 40000) << "the lateness is at most 30 ms";
    EXPECT_LT(std::abs(clock_offset_sum_us / kBuffers), 1500) << "mean offset from the clock";
  }
}

TEST(AudioCaptureClockTest, SamplesLostInAStallStartTheCountAgainAtTheClock) {
  AudioCaptureClock clock(kRate, kBytesPerFrame);
  int64_t now = 2'000'000;
  for (int i = 0; i < 10; ++i, now += kBufferUs) clock.Stamp(At(now), kBufferBytes);
  // The device stood still for a second and delivered nothing of it.
  now += 1'000'000;
  EXPECT_EQ(Us(clock.Stamp(At(now), kBufferBytes)), now);
  EXPECT_EQ(Us(clock.Stamp(At(now + kBufferUs), kBufferBytes)), now + kBufferUs);
}

// A device held up for 150 ms (no sample lost) hands over its backlog in one go. The clock
// alone would put all of it at that moment; the count stays much nearer to when the samples
// were taken, and is back on them once the device delivers on time again.
TEST(AudioCaptureClockTest, ABacklogDeliveredAtOnceKeepsItsCount) {
  AudioCaptureClock clock(kRate, kBytesPerFrame);
  std::vector<int64_t> times;
  int64_t captured = 3'000'000;
  int64_t worst_stray_us = 0;
  const auto stamp = [&](int64_t clock_time) {
    const int64_t time = Us(clock.Stamp(At(clock_time), kBufferBytes));
    worst_stray_us = std::max(worst_stray_us, std::abs(time - captured));
    times.push_back(time);
    captured += kBufferUs;
  };
  for (int i = 0; i < 20; ++i) stamp(captured);
  const int64_t burst = captured + 150000;
  for (int i = 0; i < 15; ++i) stamp(burst);
  for (int i = 0; i < 100; ++i) stamp(captured);
  EXPECT_TRUE(RiseByHalfABuffer(times));
  EXPECT_LT(worst_stray_us, 100000);
  EXPECT_NEAR(static_cast<double>(times.back()), static_cast<double>(captured - kBufferUs),
              1000);
}

TEST(AudioCaptureClockTest, NonsenseFromTheCallerStillRisesStrictly) {
  const struct {
    const char* what;
    int32_t rate, bytes_per_frame;
    std::vector<std::pair<int64_t, int64_t>> deliveries;  // clock time, bytes
  } kCases[] = {
      {"clock going backwards", kRate, kBytesPerFrame,
       {{9'000'000, kBufferBytes}, {1'000'000, kBufferBytes}, {-5'000'000, kBufferBytes}}},
      {"empty and negative lengths", kRate, kBytesPerFrame,
       {{100, 0}, {100, 0}, {100, -7}, {100, kBufferBytes}, {100, 0}}},
      {"a huge length", kRate, kBytesPerFrame,
       {{100, INT64_MAX}, {100, kBufferBytes}, {100, 3}, {INT64_MAX / 2, 1}}},
      {"no format", 0, 0, {{100, kBufferBytes}, {100, kBufferBytes}, {50, 1}}},
      {"negative format", -48000, -4, {{100, kBufferBytes}, {100, kBufferBytes}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    AudioCaptureClock clock(c.rate, c.bytes_per_frame);
    base::TimeTicks last;
    bool first = true;
    for (const auto& [clock_time, bytes] : c.deliveries) {
      const base::TimeTicks time = clock.Stamp(At(clock_time), bytes);
      if (!first) {
        EXPECT_GT(time, last);
      }
      first = false;
      last = time;
    }
  }
}

}  // namespace
}  // namespace media

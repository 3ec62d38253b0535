// The audio capture clock against scripted deliveries: buffers handed over together, delivery
// jitter, a device whose sample clock runs apart from the capture clock, what a device owed
// handed over in one late burst, sound lost in a stall (counted by the device or not), and
// callers that hand over nonsense. Times always rise strictly, and stay on the capture clock.
#include "service/media/base/audio_capture_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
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

// How far a device at `pace` drifts from the capture clock over one pace window.
double WindowDriftUs(double pace) {
  return std::abs(pace - 1.0) *
         static_cast<double>(AudioCaptureClock::kPaceWindow.InMicroseconds());
}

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
// sit on it: the lateness of the deliveries does not carry into them, the device's pace does.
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
    double capture_offset_sum_us = 0;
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
      capture_offset_sum_us += static_cast<double>(time - captured);
    }
    EXPECT_TRUE(RiseByHalfABuffer(times));
    EXPECT_LT(worst_stray_us, 30000) << "the lateness is at most 30 ms";
    // A device off the clock's pace is caught up with once a pace window, at its earliest
    // delivery: between, the count strays from the capture by up to a window's drift.
    EXPECT_LT(std::abs(capture_offset_sum_us / kBuffers), 2000 + WindowDriftUs(c.device_pace))
        << "mean offset from capture";
  }
}

// A loaded machine: stretches shorter than the pace window in which every buffer is handed
// over 25-40 ms late, between stretches on time. The times stay on the samples throughout (each buffer within a
// millisecond of when its first sample was taken); the lateness never carries into them.
TEST(AudioCaptureClockTest, StretchesOfLateDeliveriesDoNotMoveTheTimes) {
  const struct {
    const char* what;
    int64_t late_from_us, late_for_us;  // into the capture
  } kCases[] = {
      {"0.8 s late", 3'000'000, 800'000},
      {"0.95 s late across a window's end", 2'500'000, 950'000},
      {"late from the second buffer on, for 0.9 s", 10'000, 900'000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::mt19937 random(11);
    std::uniform_int_distribution<int64_t> lateness_us(25000, 40000);
    AudioCaptureClock clock(kRate, kBytesPerFrame);
    int64_t worst_us = 0;
    int64_t last_delivery = 0;
    for (int i = 0; i < 1000; ++i) {
      const int64_t into = i * kBufferUs;
      const bool late = into >= c.late_from_us && into < c.late_from_us + c.late_for_us;
      const int64_t captured = 1'000'000 + into;
      const int64_t delivered =
          std::max(last_delivery, captured + (late ? lateness_us(random) : 0));
      last_delivery = delivered;
      const int64_t time = Us(clock.Stamp(At(delivered), kBufferBytes));
      if (std::abs(time - captured) > std::abs(worst_us)) worst_us = time - captured;
    }
    EXPECT_LE(std::abs(worst_us), 1000) << "worst: " << worst_us << " us from its capture";
  }
}

// A device as the synthetic ones keep their sample clock: a buffer of 10 ms every 10 ms of
// its own time, which runs at `pace` capture-clock microseconds a device microsecond. Its
// reader hands each buffer over when the buffer is full, except in a stall: what fell due
// during the stall is handed over at its end at once, the newest `owed_us` of it; the older
// sound is lost, and the first buffer after it says so, with how much the device counted (or
// without, where it cannot tell).
struct DeviceModel {
  double pace = 1.0;
  struct Stall {
    int64_t at_us;  // on the capture clock
    int64_t length_us;
  };
  std::vector<Stall> stalls;
  int64_t owed_us = 1'000'000;
  bool gaps_measured = true;
  int buffers = 600;
};

// What the clock made of a buffer, against when its first sample was taken.
struct Stamped {
  int64_t captured_us;
  int64_t time_us;
};

std::vector<Stamped> StampDeliveries(const DeviceModel& device) {
  AudioCaptureClock clock(kRate, kBytesPerFrame);
  std::vector<Stamped> stamped;
  int64_t lost = 0;
  constexpr int64_t kStart = 4'000'000;
  for (int i = 0; i < device.buffers; ++i) {
    const int64_t captured = kStart + static_cast<int64_t>(i * kBufferUs * device.pace);
    const int64_t full = kStart + static_cast<int64_t>((i + 1) * kBufferUs * device.pace);
    int64_t delivered = full;
    for (const DeviceModel::Stall& stall : device.stalls) {
      const int64_t stall_end = stall.at_us + stall.length_us;
      if (full <= stall.at_us || full > stall_end) continue;
      delivered = full < stall_end - device.owed_us ? -1 : stall_end;
    }
    if (delivered < 0) {
      ++lost;
      continue;
    }
    // As the sinks do: the clock puts a buffer at its arrival less its duration.
    const base::TimeTicks clock_time = At(delivered - kBufferUs);
    base::TimeTicks time;
    if (lost == 0) {
      time = clock.Stamp(clock_time, kBufferBytes);
    } else {
      std::optional<base::TimeDelta> counted;
      if (device.gaps_measured) counted = base::TimeDelta::FromMicroseconds(lost * kBufferUs);
      time = clock.StampAfterGap(clock_time, kBufferBytes, counted);
    }
    lost = 0;
    stamped.push_back({captured, Us(time)});
  }
  return stamped;
}

// Whatever the device does, each buffer's time stays within 15 ms of when its first sample was
// taken (the times of a late burst follow its samples, as those before it did; a gap moves
// them on by the sound lost), rises by at least half a buffer, and is back on its capture time
// once the device delivers on time again.
TEST(AudioCaptureClockTest, TimesFollowTheSamplesTheDeviceDelivered) {
  constexpr int64_t kStallAt = 6'000'000;
  const struct {
    const char* what;
    DeviceModel device;
  } kCases[] = {
      {"on time", {}},
      {"a late burst of 150 ms", {1.0, {{kStallAt, 150'000}}}},
      {"a late burst of 0.3 s", {1.0, {{kStallAt, 300'000}}}},
      {"a late burst of 0.6 s", {1.0, {{kStallAt, 600'000}}}},
      {"a late burst of 0.9 s", {1.0, {{kStallAt, 900'000}}}},
      {"a late burst of all the device holds", {1.0, {{kStallAt, 1'000'000}}}},
      {"late bursts one after the other",
       {1.0, {{kStallAt, 900'000}, {kStallAt + 1'000'000, 300'000}}}},
      {"a device 0.5 % slow, a late burst of 0.6 s", {1.005, {{kStallAt, 600'000}}}},
      {"a device 0.5 % fast, a late burst of 0.6 s", {0.995, {{kStallAt, 600'000}}}},
      {"a stall of 1.5 s that lost 0.5 s, counted by the device",
       {1.0, {{kStallAt, 1'500'000}}}},
      {"a stall of 3 s that lost it all, counted by the device",
       {1.0, {{kStallAt, 3'000'000}}, 0}},
      {"a stall of 3 s that lost it all, not counted", {1.0, {{kStallAt, 3'000'000}}, 0, false}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<Stamped> stamped = StampDeliveries(c.device);
    ASSERT_GT(stamped.size(), 200u);
    std::vector<int64_t> times;
    int64_t worst_us = 0;
    for (const Stamped& s : stamped) {
      times.push_back(s.time_us);
      if (std::abs(s.time_us - s.captured_us) > std::abs(worst_us))
        worst_us = s.time_us - s.captured_us;
    }
    EXPECT_TRUE(RiseByHalfABuffer(times));
    const double drift_us = 2 * WindowDriftUs(c.device.pace);
    EXPECT_LE(std::abs(worst_us), 15000 + drift_us) << "worst: " << worst_us
                                                    << " us from its capture";
    EXPECT_NEAR(static_cast<double>(stamped.back().time_us),
                static_cast<double>(stamped.back().captured_us), 1000 + drift_us);
  }
}

// What a device says of a gap is believed only as far as the clock allows: no buffer is
// placed after the moment the clock puts it at, and a gap of less than nothing is none.
TEST(AudioCaptureClockTest, AGapTheDeviceMiscountedStaysWithinTheClock) {
  const struct {
    const char* what;
    base::TimeDelta lost;
    int64_t clock_late_us;  // how far the clock puts the buffer after its count
    int64_t expected_us;    // its time after its count
  } kCases[] = {
      {"an hour said, 200 ms seen", base::TimeDelta::FromHours(1), 200000, 200000},
      {"the largest gap said", base::TimeDelta::FromMicroseconds(INT64_MAX), 200000, 200000},
      {"a gap of less than nothing", base::TimeDelta::FromMilliseconds(-500), 0, 0},
      {"a gap said where the clock sees none", base::TimeDelta::FromMilliseconds(300), 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    AudioCaptureClock clock(kRate, kBytesPerFrame);
    int64_t now = 1'000'000;
    for (int i = 0; i < 10; ++i, now += kBufferUs) clock.Stamp(At(now), kBufferBytes);
    const int64_t counted = now;
    EXPECT_EQ(Us(clock.StampAfterGap(At(counted + c.clock_late_us), kBufferBytes, c.lost)),
              counted + c.expected_us);
  }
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

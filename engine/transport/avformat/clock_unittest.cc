#include "engine/transport/avformat/clock.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/transport/avformat/clock_source.h"
#include "engine/transport/avformat/clock_timer_unwrapper.h"
#include "engine/transport/avformat/windows_real_time_clock.h"
#include "gtest/gtest.h"

namespace avformat {
namespace {

constexpr int64_t k2To32 = int64_t{1} << 32;

// A platform of the test's own: the timer is set by the test (or counts up by one per read),
// and the system time steps once right after the clock's first reading, so the reference
// point is exactly `file_time`.
class FakeClockSource : public ClockSource {
 public:
  FakeClockSource(uint64_t file_time, uint32_t timer) : file_time_(file_time), timer_(timer) {}

  uint32_t TimerMs() override {
    return count_up_ ? timer_.fetch_add(1) : timer_.load();
  }
  uint64_t SystemFileTime() override {
    if (!first_read_done_) {
      first_read_done_ = true;
      return file_time_ - 1;
    }
    return file_time_;
  }

  void set_timer(uint32_t timer) { timer_.store(timer); }
  void set_count_up(bool on) { count_up_ = on; }

 private:
  const uint64_t file_time_;
  bool first_read_done_ = false;
  std::atomic<uint32_t> timer_;
  std::atomic<bool> count_up_{false};
};

uint64_t FileTimeOf(uint64_t unix_seconds, uint64_t microseconds) {
  return kFileTimeOfUnixEpoch + unix_seconds * 10000000u + microseconds * 10u;
}

// 2024-01-01 00:00:00 UTC.
constexpr uint64_t kNewYear2024 = 1704067200;

struct TickCase {
  const char* name;
  std::vector<uint32_t> readings;
  std::vector<int64_t> expected;
};

// Readings of the 32-bit timer in the order the clock sees them, and what NowMs must say.
TEST(ClockTickTest, ExtendsTheTimerAcrossWrapsWithoutFalseWraps) {
  const TickCase cases[] = {
      {"wrap grows by the 512 ms that passed", {0xFFFFFF00, 0x00000100},
       {0xFFFFFF00, k2To32 + 0x100}},
      {"small step back is no wrap", {5000, 4990, 5001}, {5000, 4990, 5001}},
      {"first reading near the top stays as it is", {0xFFFFFFFF}, {0xFFFFFFFF}},
      {"two wraps are counted twice", {0xFFFFFFF0, 0x10, 0x80000000, 0xFFFFFFF0, 0x10},
       {0xFFFFFFF0, k2To32 + 0x10, k2To32 + 0x80000000, k2To32 + 0xFFFFFFF0,
        2 * k2To32 + 0x10}},
      // Threads whose readings cross on the way in: the late-arriving older reading must not
      // look like a reading 49.7 days ahead, nor make the next reading count a second wrap.
      {"older reading arriving after the wrap", {0xFFFFFFE0, 0x10, 0xFFFFFFF0, 0x20},
       {0xFFFFFFE0, k2To32 + 0x10, 0xFFFFFFF0, k2To32 + 0x20}},
      // Four days without a reading, across the wrap: still forward.
      {"long gap across the wrap moves forward", {0xE0000000, 0x05}, {0xE0000000, k2To32 + 5}},
      // Only a jump back by more than half the range is a wrap.
      {"jump back by just over half the range is a wrap", {0x80000010, 0x0000000F},
       {0x80000010, k2To32 + 0xF}},
      {"jump back by half the range less one is a step back", {0x80000010, 0x00000011},
       {0x80000010, 0x11}},
  };
  for (const TickCase& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    FakeClockSource source(FileTimeOf(kNewYear2024, 0), test_case.readings.front());
    WindowsRealTimeClock clock(&source);
    for (size_t i = 0; i < test_case.readings.size(); ++i) {
      source.set_timer(test_case.readings[i]);
      const int64_t now_ms = clock.NowMs();
      EXPECT_EQ(now_ms, test_case.expected[i]) << "reading " << i;
      EXPECT_EQ(clock.NowUs(), now_ms * 1000) << "reading " << i;
    }
  }
}

struct WallCase {
  const char* name;
  uint32_t reference_timer;
  std::vector<uint32_t> readings;
  std::vector<int64_t> expected_offsets_ms;  // after the reference point
};

TEST(ClockWallTimeTest, MovesOnByTheTimerFromTheReferencePoint) {
  const WallCase cases[] = {
      {"elapsed time is added", 1000, {3500, 3501}, {2500, 2501}},
      {"timer wrap keeps wall time continuous", 0xFFFFFF00, {0xFFFFFFFF, 0x100}, {255, 512}},
      // A timer that steps back a little (readings crossing between threads) must never move
      // the wall time 49.7 days ahead.
      {"small step back is no wrap", 5000, {5010, 5000, 5020}, {10, 0, 20}},
      {"two wraps in a row", 0x10, {0x80000000, 0xFFFFFFF0, 0x20, 0x80000000, 0xFFFFFF00, 0x30},
       {0x80000000 - 0x10, 0xFFFFFFF0 - 0x10, k2To32 + 0x10, k2To32 + 0x80000000 - 0x10,
        k2To32 + 0xFFFFFF00 - 0x10, 2 * k2To32 + 0x20}},
  };
  const int64_t reference_ms = static_cast<int64_t>(kNewYear2024) * 1000 + 250;
  for (const WallCase& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    FakeClockSource source(FileTimeOf(kNewYear2024, 250000), test_case.reference_timer);
    WindowsRealTimeClock clock(&source);
    EXPECT_EQ(clock.WallTimeMs(), reference_ms);
    for (size_t i = 0; i < test_case.readings.size(); ++i) {
      source.set_timer(test_case.readings[i]);
      EXPECT_EQ(clock.WallTimeMs(), reference_ms + test_case.expected_offsets_ms[i])
          << "reading " << i;
    }
  }
}

TEST(ClockWallTimeTest, IgnoresLaterChangesOfTheSystemTime) {
  // The system time is read once; only the timer moves the clock's wall time on.
  FakeClockSource source(FileTimeOf(kNewYear2024, 0), 100);
  WindowsRealTimeClock clock(&source);
  source.set_timer(1100);
  EXPECT_EQ(clock.WallTimeMs(), static_cast<int64_t>(kNewYear2024) * 1000 + 1000);
}

struct NtpCase {
  uint64_t unix_seconds;
  uint32_t microseconds;
  uint32_t ntp_seconds;
  uint32_t ntp_fraction;
  int64_t ntp_ms;
  int64_t wall_ms;
};

TEST(ClockNtpTest, ConvertsWallTimeToNtp) {
  const NtpCase cases[] = {
      {kNewYear2024, 0, 3913056000u, 0u, 3913056000000, 1704067200000},
      {kNewYear2024, 500000, 3913056000u, 0x80000000u, 3913056000500, 1704067200500},
      {kNewYear2024, 250000, 3913056000u, 0x40000000u, 3913056000250, 1704067200250},
      // 0.999999 s: the fraction rounds to the nearest 2^-32 s, the milliseconds to 1000.
      {kNewYear2024, 999999, 3913056000u, 4294963001u, 3913056001000, 1704067200999},
      {kNewYear2024, 123456, 3913056000u, 530239482u, 3913056000123, 1704067200123},
      // September 2039: past the signed 32-bit Unix seconds and in the second NTP era, where
      // the NTP seconds start again from 0.
      {2200000000, 0, 114021504u, 0u, 114021504000, 2200000000000},
  };
  for (const NtpCase& test_case : cases) {
    SCOPED_TRACE(test_case.unix_seconds * 1000000 + test_case.microseconds);
    FakeClockSource source(FileTimeOf(test_case.unix_seconds, test_case.microseconds), 42);
    WindowsRealTimeClock clock(&source);
    uint32_t seconds = 0;
    uint32_t fraction = 0;
    clock.NowNtp(&seconds, &fraction);
    EXPECT_EQ(seconds, test_case.ntp_seconds);
    EXPECT_EQ(fraction, test_case.ntp_fraction);
    EXPECT_EQ(clock.NowNtpMs(), test_case.ntp_ms);
    EXPECT_EQ(clock.WallTimeMs(), test_case.wall_ms);
  }
}

// Many threads read a timer that counts up by one per read, starting just before the wrap.
// Whatever order the readings reach the clock in, every result lies within the span of
// readings taken, and a final reading shows the wrap was counted once.
TEST(ClockThreadTest, ConcurrentReadersAcrossTheWrapAgree) {
  constexpr uint32_t kStart = 0xFFFFF000;
  constexpr int kThreads = 4;
  constexpr int kReadsPerThread = 20000;
  FakeClockSource source(FileTimeOf(kNewYear2024, 0), kStart);
  WindowsRealTimeClock clock(&source);
  source.set_count_up(true);
  const int64_t first = kStart;
  const int64_t last = first + 2 * kThreads * kReadsPerThread;
  std::atomic<int> out_of_span{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kReadsPerThread; ++i) {
        const int64_t now_ms = clock.NowMs();
        const int64_t wall_offset_ms =
            clock.WallTimeMs() - static_cast<int64_t>(kNewYear2024) * 1000;
        if (now_ms < first || now_ms > last) ++out_of_span;
        if (wall_offset_ms < 0 || wall_offset_ms > last - first) ++out_of_span;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(out_of_span.load(), 0);
  EXPECT_EQ(clock.NowMs(), last);  // one reading after all the threads' ones
}

TEST(ClockUnwrapperTest, SeededUnwrapperStartsFromItsSeed) {
  ClockTimerUnwrapper unwrapper(0xFFFFFFF0);
  EXPECT_EQ(unwrapper.Unwrap(0xFFFFFFF8), 0xFFFFFFF8);
  EXPECT_EQ(unwrapper.Unwrap(0x8), k2To32 + 0x8);
}

int64_t MonotonicMsLow32() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

int64_t RealtimeMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

TEST(SharedClockTest, FirstUseFromManyThreadsInstallsOneClock) {
  constexpr int kThreads = 8;
  std::vector<Clock*> seen(kThreads, nullptr);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      seen[t] = GetRealTimeClock();
    });
  }
  go.store(true);
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(seen[0], nullptr);
  for (Clock* clock : seen) EXPECT_EQ(clock, seen[0]);
  EXPECT_EQ(GetRealTimeClock(), seen[0]);
}

// The shared clock against the system's own clocks, read around it.
TEST(SharedClockTest, FollowsTheSystemClocks) {
  Clock* clock = GetRealTimeClock();
  const int64_t monotonic_before = MonotonicMsLow32();
  const int64_t realtime_before = RealtimeMs();
  const int64_t now_ms = clock->NowMs();
  const int64_t wall_ms = clock->WallTimeMs();
  uint32_t ntp_seconds = 0;
  uint32_t ntp_fraction = 0;
  clock->NowNtp(&ntp_seconds, &ntp_fraction);
  const int64_t realtime_after = RealtimeMs();
  const int64_t monotonic_after = MonotonicMsLow32();
  if (monotonic_after >= monotonic_before) {  // no wrap of the system timer during the test
    EXPECT_GE(now_ms % k2To32, monotonic_before);
    EXPECT_LE(now_ms % k2To32, monotonic_after);
  }
  // The wall time follows the monotonic timer from the reference point on, so allow for
  // the small drift between the two clocks since the shared clock was made.
  EXPECT_GE(wall_ms, realtime_before - 1000);
  EXPECT_LE(wall_ms, realtime_after + 1000);
  const uint32_t expected_ntp = static_cast<uint32_t>(realtime_before / 1000) + 2208988800u;
  EXPECT_LE(static_cast<uint32_t>(ntp_seconds - expected_ntp + 2), 4u);
}

}  // namespace
}  // namespace avformat

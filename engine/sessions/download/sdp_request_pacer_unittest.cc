#include "engine/sessions/download/sdp_request_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ostrel {
namespace {

constexpr int64_t kStart = 1700000000000;

// Drives the pacer the way the down thread does, one check every `cycle_ms`, with every try
// failing; returns the elapsed times of the tries up to the one that gives up.
std::vector<uint64_t> TryTimesUntilGiveUp(int64_t cycle_ms, bool* gave_up) {
  SdpRequestPacer pacer;
  std::vector<uint64_t> tries;
  *gave_up = false;
  for (int64_t now = kStart; now < kStart + 60000; now += cycle_ms) {
    const SdpRequestPacer::Decision decision = pacer.Check(now);
    if (!decision.try_now) continue;
    tries.push_back(static_cast<uint64_t>(now - kStart));
    if (pacer.OnFailure(decision).give_up) {
      *gave_up = true;
      break;
    }
  }
  return tries;
}

TEST(SdpRequestPacerTest, FailingTriesComeFastThenExponentiallyAndEndAfterTheEleventhSlowOne) {
  bool gave_up = false;
  const std::vector<uint64_t> tries = TryTimesUntilGiveUp(10, &gave_up);
  std::vector<uint64_t> expected = {0, 10};
  for (uint64_t t = 500; t <= 5000; t += 500) expected.push_back(t);
  for (int n = 1; n <= 10; ++n) expected.push_back((10u << n) + 5000);
  EXPECT_EQ(tries, expected);
  EXPECT_TRUE(gave_up);
  EXPECT_EQ(tries.back(), 15240u);
}

// A caller that waits as long as WaitMs says (a cycle at the least) tries at the very times a
// check every 10 ms finds, and each of its waits ends on a try: it never wakes for nothing.
TEST(SdpRequestPacerTest, WaitsLastUntilTheTriesTheChecksFind) {
  bool gave_up = false;
  const std::vector<uint64_t> checked = TryTimesUntilGiveUp(10, &gave_up);
  SdpRequestPacer pacer;
  EXPECT_EQ(pacer.WaitMs(kStart), 0u);
  std::vector<uint64_t> tries;
  for (int64_t now = kStart; now < kStart + 60000;) {
    const SdpRequestPacer::Decision decision = pacer.Check(now);
    if (!decision.try_now) {
      ADD_FAILURE() << "a wait ended " << now - kStart << " ms after the first try, before the next";
      break;
    }
    tries.push_back(static_cast<uint64_t>(now - kStart));
    if (pacer.OnFailure(decision).give_up) break;
    now += static_cast<int64_t>(std::max<uint64_t>(10, pacer.WaitMs(now)));
  }
  EXPECT_EQ(tries, checked);
  // A clock set back before the first request waits for nothing; Check lets it try.
  EXPECT_EQ(pacer.WaitMs(kStart - 1000), 0u);
}

TEST(SdpRequestPacerTest, FirstFailureCountsAsSlowAndWaitsUntil5020) {
  SdpRequestPacer pacer;
  const SdpRequestPacer::Decision first = pacer.Check(kStart);
  ASSERT_TRUE(first.try_now);
  EXPECT_EQ(first.phase, SdpRequestPacer::Phase::kSlow);
  const SdpRequestPacer::FailureOutcome outcome = pacer.OnFailure(first);
  EXPECT_EQ(outcome.count, 1);
  EXPECT_FALSE(outcome.give_up);
  EXPECT_EQ(outcome.retry_after_ms, 5020u);
  EXPECT_EQ(pacer.fast_failures(), 0);
}

TEST(SdpRequestPacerTest, ChecksBetweenTriesWaitAndBoundariesAreInclusive) {
  struct Case {
    int fast_failures;
    int slow_failures;
    uint64_t elapsed;
    bool try_now;
    SdpRequestPacer::Phase phase;
  };
  const Case cases[] = {
      {1, 1, 499, false, SdpRequestPacer::Phase::kFast},
      {1, 1, 500, true, SdpRequestPacer::Phase::kFast},
      {10, 1, 4999, false, SdpRequestPacer::Phase::kFast},
      {10, 1, 5000, true, SdpRequestPacer::Phase::kFast},
      {11, 1, 5001, false, SdpRequestPacer::Phase::kSlow},
      {11, 1, 5020, true, SdpRequestPacer::Phase::kSlow},
      {11, 10, 15239, false, SdpRequestPacer::Phase::kSlow},
      {11, 10, 15240, true, SdpRequestPacer::Phase::kSlow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsed);
    SdpRequestPacer pacer;
    SdpRequestPacer::Decision first = pacer.Check(kStart);
    for (int i = 0; i < c.slow_failures; ++i) pacer.OnFailure(first);
    SdpRequestPacer::Decision fast;
    fast.phase = SdpRequestPacer::Phase::kFast;
    for (int i = 0; i < c.fast_failures; ++i) pacer.OnFailure(fast);
    const SdpRequestPacer::Decision decision =
        pacer.Check(kStart + static_cast<int64_t>(c.elapsed));
    EXPECT_EQ(decision.try_now, c.try_now);
    EXPECT_EQ(decision.phase, c.phase);
  }
}

TEST(SdpRequestPacerTest, ResetSlowFailuresKeepsTheFirstRequestTime) {
  SdpRequestPacer pacer;
  const SdpRequestPacer::Decision first = pacer.Check(kStart);
  pacer.OnFailure(first);
  pacer.ResetSlowFailures();
  // Long after the first request a reconnect's try is a slow one that may go at once.
  const SdpRequestPacer::Decision later = pacer.Check(kStart + 60000);
  EXPECT_TRUE(later.try_now);
  EXPECT_EQ(later.phase, SdpRequestPacer::Phase::kSlow);
  EXPECT_EQ(pacer.first_request_ms(), kStart);
  EXPECT_EQ(SdpRequestPacer::SlowThresholdMs(200), UINT64_MAX);
}

}  // namespace
}  // namespace ostrel

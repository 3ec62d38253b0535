#include "engine/transport/sdk/log_level_request_pacer.h"

#include <vector>

#include "gtest/gtest.h"

namespace ostrel {
namespace {

TEST(LogLevelRequestPacerTest, DueFirstThenOnlyAfterMoreThanTwoMinutes) {
  struct Step {
    int64_t now_ms;
    bool due;
  };
  // Each due step is taken as a request, as a session loop does.
  const Step kSteps[] = {
      {5000, true},     // the first chance, whatever the clock shows
      {5000, false},    {65000, false},
      {125000, false},  // exactly two minutes later: not yet
      {125001, true},   // the period now runs from here
      {245001, false},  {245002, true},
  };
  LogLevelRequestPacer pacer;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.now_ms);
    EXPECT_EQ(pacer.IsDue(step.now_ms), step.due);
    if (step.due) pacer.MarkRequested(step.now_ms);
  }
}

TEST(LogLevelRequestPacerTest, TenMillisecondLoopAsksFiveTimesInTenMinutes) {
  LogLevelRequestPacer pacer;
  std::vector<int64_t> requests;
  for (int64_t now_ms = 0; now_ms < 600000; now_ms += 10) {
    if (!pacer.IsDue(now_ms)) continue;
    pacer.MarkRequested(now_ms);
    requests.push_back(now_ms);
  }
  EXPECT_EQ(requests, (std::vector<int64_t>{0, 120010, 240020, 360030, 480040}));
}

}  // namespace
}  // namespace ostrel

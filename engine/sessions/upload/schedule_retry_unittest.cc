#include "engine/sessions/upload/schedule_retry.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ostrel {
namespace {

constexpr int64_t kStart = 50000;
constexpr int64_t kWindow = 10000;

// No answer and the service's own errors are asked again; what the service answered is not.
TEST(ScheduleRetryTest, TheWayAndTheServiceFailingAreAskedAgain) {
  for (int status : {0, 500, 502, 503, 504, 599}) EXPECT_TRUE(ScheduleRetry::IsRetried(status));
  for (int status : {200, 204, 301, 400, 401, 403, 404, 429, 600})
    EXPECT_FALSE(ScheduleRetry::IsRetried(status)) << status;
}

// A failure a second before the time is up has no try after it: the next would begin when the
// time is up.
TEST(ScheduleRetryTest, TheNextRequestComesASecondLaterWhileTheTimeLasts) {
  const ScheduleRetry retry(kStart, kWindow);
  struct Case {
    int status;
    int64_t failed_at;  // after the start
    std::optional<int64_t> next;
  } cases[] = {
      {503, 0, 1000},     {0, 20, 1020},      {503, 8999, 9999}, {503, 9000, std::nullopt},
      {0, 9500, std::nullopt}, {503, 12000, std::nullopt}, {404, 0, std::nullopt},
      {200, 100, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failed_at);
    const std::optional<int64_t> next = retry.NextRequestMs(c.status, kStart + c.failed_at);
    if (c.next.has_value()) {
      ASSERT_TRUE(next.has_value());
      EXPECT_EQ(*next - kStart, *c.next);
    } else {
      EXPECT_FALSE(next.has_value());
    }
  }
}

// Answers that fail at once: asked at 0 s and a second after each failure up to 9 s, ten
// requests in all; no request runs past the time, the last one's bound ends with it.
TEST(ScheduleRetryTest, FailuresAtOnceAreAskedTenTimesInTenSeconds) {
  const ScheduleRetry retry(kStart, kWindow);
  std::vector<int64_t> asked;
  std::optional<int64_t> next = kStart;
  while (next.has_value()) {
    asked.push_back(*next - kStart);
    EXPECT_LE(*next + retry.RequestBoundMs(*next), kStart + kWindow);
    next = retry.NextRequestMs(503, *next);
  }
  EXPECT_EQ(asked, (std::vector<int64_t>{0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000,
                                         9000}));
  EXPECT_EQ(retry.RequestBoundMs(kStart), ScheduleRetry::kLongestRequestMs);
  EXPECT_EQ(retry.RequestBoundMs(kStart + 8500), 1500);
  EXPECT_EQ(retry.RequestBoundMs(kStart + 10000), 1);
}

// Requests that hang until their bound: the first takes 6 s, the one after it what is left.
TEST(ScheduleRetryTest, HangingRequestsEndWithTheTime) {
  const ScheduleRetry retry(kStart, kWindow);
  int64_t now = kStart;
  std::vector<int64_t> bounds;
  for (std::optional<int64_t> next = now; next.has_value();) {
    now = *next;
    bounds.push_back(retry.RequestBoundMs(now));
    now += bounds.back();
    next = retry.NextRequestMs(0, now);
  }
  EXPECT_EQ(bounds, (std::vector<int64_t>{6000, 3000}));
  EXPECT_EQ(now - kStart, kWindow);
}

}  // namespace
}  // namespace ostrel

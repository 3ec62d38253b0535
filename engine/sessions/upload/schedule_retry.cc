/*
 * Derives every answer from one fixed end, start plus window, and keeps no count of tries.
 */
#include "engine/sessions/upload/schedule_retry.h"

#include <algorithm>

namespace ostrel {

bool ScheduleRetry::IsRetried(int http_status) {
  return http_status == 0 || (http_status >= 500 && http_status <= 599);
}

std::optional<int64_t> ScheduleRetry::NextRequestMs(int http_status, int64_t now_ms) const {
  if (!IsRetried(http_status)) return std::nullopt;
  const int64_t next = now_ms + kPauseMs;
  // With start 50000 and window 10000, a failure at 59000 gives 60000, the end itself, so none.
  if (next >= start_ms_ + window_ms_) return std::nullopt;
  return next;
}

int64_t ScheduleRetry::RequestBoundMs(int64_t now_ms) const {
  return std::clamp<int64_t>(start_ms_ + window_ms_ - now_ms, 1, kLongestRequestMs);
}

}  // namespace ostrel

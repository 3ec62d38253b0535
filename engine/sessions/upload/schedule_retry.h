// When a new publish session asks the live API again after a schedule that named no server.
// The session has its connect time-out for the whole first connection; a schedule request that
// fails for the way or the service (no answer, a 5xx: an outage of the network or of the live
// API) is asked again a second after its failure for as long as that time lasts, so that a
// session started during an outage publishes once the servers are back within it. An answer
// the service gave (a 2xx that names no server, a 4xx) is not asked again: it would be the
// same. Each request is bounded by what is left of the time, so a request begun late cannot
// run past it. Pure: the caller passes the times (its session clock).
#ifndef ENGINE_SESSIONS_UPLOAD_SCHEDULE_RETRY_H_
#define ENGINE_SESSIONS_UPLOAD_SCHEDULE_RETRY_H_

#include <cstdint>
#include <optional>

#include "engine/transport/network/curl_setup.h"

namespace ostrel {

class ScheduleRetry {
 public:
  // The pause between a failed answer and the next request.
  static constexpr int64_t kPauseMs = 1000;
  // The longest a request may take (the HTTP client's own time-out).
  static constexpr int64_t kLongestRequestMs = int64_t{kDefaultTimeoutSeconds} * 1000;

  // The schedule's first request at `start_ms`, and the time it may take to find a server.
  ScheduleRetry(int64_t start_ms, int64_t window_ms) : start_ms_(start_ms), window_ms_(window_ms) {}

  // Whether an answer of HTTP status `http_status` (0: none came) is asked again.
  static bool IsRetried(int http_status);
  // After a failed answer of `http_status` at `now_ms`: when to ask again, none when the
  // answer is not asked again or the next request would begin after the time is up.
  std::optional<int64_t> NextRequestMs(int http_status, int64_t now_ms) const;
  // The bound of a request starting at `now_ms`: what is left of the time, at least 1 ms, at
  // most kLongestRequestMs.
  int64_t RequestBoundMs(int64_t now_ms) const;

 private:
  int64_t start_ms_;
  int64_t window_ms_;
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_UPLOAD_SCHEDULE_RETRY_H_

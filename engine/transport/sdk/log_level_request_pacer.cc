/*
 * Tracks the last marked request; IsDue changes nothing, so the caller must call MarkRequested to
 * restart the interval.
 */
#include "engine/transport/sdk/log_level_request_pacer.h"

namespace ostrel {

bool LogLevelRequestPacer::IsDue(int64_t now_ms) const {
  return !last_request_ms_ || now_ms - *last_request_ms_ > kLogLevelRequestIntervalMs;
}

void LogLevelRequestPacer::MarkRequested(int64_t now_ms) { last_request_ms_ = now_ms; }

}  // namespace ostrel

#include "engine/sessions/superlogic/rtp_windows_sender_rate_refresh.h"

namespace ostrel {

bool TargetRateRefresh::DueAt(uint32_t timestamp_ms) {
  // Unsigned: a capture clock that wraps keeps the spacing.
  if (timestamp_ms - last_refresh_ms_ <= kRefreshIntervalMs)
    return false;
  last_refresh_ms_ = timestamp_ms;
  return true;
}

bool TargetRateRefresh::TakeIfChanged(const TargetRates& estimate) {
  if (estimate.bitrate == 0 || estimate == last_given_)
    return false;
  last_given_ = estimate;
  return true;
}

}  // namespace ostrel

#include "engine/sessions/download/sdp_request_pacer.h"

#include <algorithm>

namespace ostrel {

uint64_t SdpRequestPacer::SlowThresholdMs(int slow_failures) {
  // 10 << 60 is the last shift that fits 64 bits. The counter never gets near it in a session,
  // but a larger one must not wrap into a short wait.
  if (slow_failures > 59) return UINT64_MAX;
  const uint64_t backoff = kSlowUnitMs << std::max(slow_failures, 0);
  return backoff + kFastWindowMs;
}

SdpRequestPacer::Decision SdpRequestPacer::Check(int64_t now_ms) {
  if (first_request_ms_ == 0) first_request_ms_ = now_ms;
  Decision decision;
  if (now_ms == first_request_ms_) {
    decision.try_now = true;
    decision.phase = Phase::kSlow;
    return decision;
  }
  decision.elapsed_ms = static_cast<uint64_t>(now_ms - first_request_ms_);
  if (decision.elapsed_ms <= kFastWindowMs) {
    decision.phase = Phase::kFast;
    decision.try_now =
        decision.elapsed_ms >= kFastIntervalMs * static_cast<uint64_t>(fast_failures_);
  } else {
    decision.phase = Phase::kSlow;
    decision.try_now = decision.elapsed_ms >= SlowThresholdMs(slow_failures_);
  }
  return decision;
}

SdpRequestPacer::FailureOutcome SdpRequestPacer::OnFailure(const Decision& decision) {
  FailureOutcome outcome;
  if (decision.phase == Phase::kFast) {
    outcome.count = ++fast_failures_;
    outcome.retry_after_ms = kFastIntervalMs;
    return outcome;
  }
  outcome.count = ++slow_failures_;
  if (slow_failures_ > kMaxSlowFailures) {
    outcome.give_up = true;
    return outcome;
  }
  const uint64_t threshold = SlowThresholdMs(slow_failures_);
  outcome.retry_after_ms = threshold > decision.elapsed_ms ? threshold - decision.elapsed_ms : 0;
  return outcome;
}

uint64_t SdpRequestPacer::WaitMs(int64_t now_ms) const {
  if (first_request_ms_ == 0 || now_ms <= first_request_ms_) return 0;
  const uint64_t elapsed = static_cast<uint64_t>(now_ms - first_request_ms_);
  // The slow phase's next try, no earlier than the first moment past the fast window.
  const uint64_t slow_try = std::max(kFastWindowMs + 1, SlowThresholdMs(slow_failures_));
  if (elapsed <= kFastWindowMs) {
    const uint64_t fast_try = kFastIntervalMs * static_cast<uint64_t>(fast_failures_);
    if (fast_try <= kFastWindowMs) return fast_try > elapsed ? fast_try - elapsed : 0;
    return slow_try - elapsed;
  }
  return slow_try > elapsed ? slow_try - elapsed : 0;
}

}  // namespace ostrel

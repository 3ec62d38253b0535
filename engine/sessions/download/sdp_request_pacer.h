// When the play session asks for its SDP again after a failed fetch. The first minutes of a
// play decide whether the viewer sees anything, so the first five seconds retry quickly (one
// more try every 500 ms); after that the tries back off exponentially (10 x 2^n ms on top of
// the five seconds), and the eleventh failure of the slow phase gives up, about 15.24 s after
// the first try. The pacer only counts; the caller passes the time and runs the fetch.
//
// Used by the session's down thread only.
#ifndef ENGINE_SESSIONS_DOWNLOAD_SDP_REQUEST_PACER_H_
#define ENGINE_SESSIONS_DOWNLOAD_SDP_REQUEST_PACER_H_

#include <cstdint>

namespace ostrel {

class SdpRequestPacer {
 public:
  static constexpr uint64_t kFastWindowMs = 5000;
  static constexpr uint64_t kFastIntervalMs = 500;
  static constexpr uint64_t kSlowUnitMs = 10;
  // The slow failure that passes this count ends the tries.
  static constexpr int kMaxSlowFailures = 10;

  enum class Phase { kFast, kSlow };

  struct Decision {
    bool try_now = false;
    Phase phase = Phase::kSlow;
    // Time since the first request (0 for the first one).
    uint64_t elapsed_ms = 0;
  };

  struct FailureOutcome {
    // The failure count of its phase, this failure included.
    int count = 0;
    // The slow phase is used up: the caller gives up.
    bool give_up = false;
    // How long until the next try may start (slow phase; the fast phase's is kFastIntervalMs).
    uint64_t retry_after_ms = 0;
  };

  // Whether a fetch may start at `now_ms` (wall-clock milliseconds). The first call fixes the
  // first-request time; a call at that very time is always a slow-phase try without waiting.
  Decision Check(int64_t now_ms);
  // Counts a failed try of `decision` and says what follows.
  FailureOutcome OnFailure(const Decision& decision);
  // How long from `now_ms` until Check lets the next try start: 0 when it would at once (also
  // before the first request, and with a clock set back before it).
  uint64_t WaitMs(int64_t now_ms) const;

  // A reconnect starts its SDP request with a fresh slow count, so it never gives up on the
  // slow phase alone.
  void ResetSlowFailures() { slow_failures_ = 0; }

  // The earliest elapsed time of the next slow try after `slow_failures` failures.
  static uint64_t SlowThresholdMs(int slow_failures);

  int64_t first_request_ms() const { return first_request_ms_; }
  int fast_failures() const { return fast_failures_; }
  int slow_failures() const { return slow_failures_; }

 private:
  int64_t first_request_ms_ = 0;
  int fast_failures_ = 0;
  int slow_failures_ = 0;
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_DOWNLOAD_SDP_REQUEST_PACER_H_

/*
 * Maps capture timestamps onto one stream clock: Place adds a shift that it recomputes when a
 * newer session's first unit arrives, and Reset forgets the stream.
 */
#include "service/media/live/stream_timeline.h"

#include <algorithm>

#include "base/logging.h"

namespace media {

StreamTimeline::StreamTimeline(const base::TickClock* clock) : clock_(clock) { DCHECK(clock_); }

void StreamTimeline::Reset() {
  started_ = false;
  capture_session_ = 0;
  shift_ = 0;
  // last_placed_at_ may stay stale: the first Place overwrites it before a session change reads
  // it.
  last_time_ = 0;
}

std::optional<StreamTimeline::Placed> StreamTimeline::Place(uint32_t capture_session,
                                                            int64_t timestamp) {
  const base::TimeTicks now = clock_->NowTicks();
  Placed placed;
  if (!started_) {
    started_ = true;
    capture_session_ = capture_session;
    shift_ = 0;
    last_time_ = timestamp;
  } else if (capture_session != capture_session_) {
    // Session numbers grow by one per capture (and may wrap).
    if (static_cast<int32_t>(capture_session - capture_session_) < 0)
      return std::nullopt;
    capture_session_ = capture_session;
    const int64_t since_last = std::max<int64_t>((now - last_placed_at_).InMilliseconds(), 1);
    // Last time 120, 500 ms passed and timestamp 0 give shift 620, so a unit stamped 10 lands at
    // 630.
    shift_ = last_time_ + since_last - timestamp;
    placed.new_capture = true;
  }
  placed.time = timestamp + shift_;
  // A unit may land behind an earlier one; the maximum keeps the next capture after both.
  last_time_ = std::max(last_time_, placed.time);
  last_placed_at_ = now;
  return placed;
}

}  // namespace media

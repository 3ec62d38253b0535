// One live stream's clock across the captures it carries. On the RTP road a unit's time is
// milliseconds since its capture's first unit, so every capture starts again at 0; a live that
// goes on through a new capture (the page set other devices) keeps its stream, whose times must
// go on. The first capture of a stream keeps its own times; a later one is placed where the
// stream stands when its first unit comes: the last time given out plus the time that passed
// since, and all its units, audio and video alike, move by the same amount.
#ifndef SERVICE_MEDIA_LIVE_STREAM_TIMELINE_H_
#define SERVICE_MEDIA_LIVE_STREAM_TIMELINE_H_

#include <cstdint>
#include <optional>

#include "base/time/tick_clock.h"
#include "base/time/time.h"

namespace media {

class StreamTimeline {
 public:
  // `clock` (not owned) measures the time between captures.
  explicit StreamTimeline(const base::TickClock* clock);

  // A new stream: the next unit's capture keeps its own times.
  void Reset();

  struct Placed {
    int64_t time = 0;  // Milliseconds of the stream.
    // The first unit of a capture after the stream's first one.
    bool new_capture = false;
  };
  // The stream time of a unit of `capture_session` stamped `timestamp` milliseconds; none for
  // a unit of a capture older than the one the stream carries now (it is not sent).
  std::optional<Placed> Place(uint32_t capture_session, int64_t timestamp);

 private:
  const base::TickClock* const clock_;
  bool started_ = false;
  uint32_t capture_session_ = 0;
  int64_t shift_ = 0;  // Added to the current capture's times.
  int64_t last_time_ = 0;  // The latest stream time given out.
  base::TimeTicks last_placed_at_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_STREAM_TIMELINE_H_

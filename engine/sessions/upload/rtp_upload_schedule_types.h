// What the upload schedule learns from the live API and how long its requests took; the publish
// session copies the first and its time-cost report reads the second.
#ifndef ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_SCHEDULE_TYPES_H_
#define ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_SCHEDULE_TYPES_H_

#include <cstdint>
#include <functional>
#include <string>

#include "engine/transport/util/time_utils.h"

namespace ostrel {

// Where a publish session sends its stream. Empty texts and zero ports until an answer fills
// them.
struct UploadServerInfo {
  // The upload token the media server expects in the publish request.
  std::string token;
  // Where the session PUTs its SDP; a publish goes on only when this is not empty.
  std::string sdp_upload_url;
  // The media server host.
  std::string uploader_ip;
  uint16_t rtp_tcp_port = 0;
  uint16_t rtp_udp_port = 0;
  // The port named in sdp_upload_url, 80 when it names none.
  uint16_t sdp_port = 0;
};

// One schedule request's completion: wall-clock ms since 1970 and its duration in ms.
struct RequestTiming {
  int64_t done_ms = 0;
  int32_t elapse_ms = -1;
};

// The wall clock the schedule and the reports measure with; GetTimeOfDay unless a test gives
// its own.
using WallClock = std::function<TimeOfDay()>;

// Milliseconds from `start` to `now` as the reports count them: each microsecond part is cut to
// whole milliseconds before the difference is taken.
inline int64_t ElapsedMs(TimeOfDay start, TimeOfDay now) {
  return (static_cast<int64_t>(now.seconds) - start.seconds) * 1000 + now.microseconds / 1000 -
         start.microseconds / 1000;
}

// Milliseconds since 1970 of a wall time.
inline int64_t WallTimeMs(TimeOfDay time) {
  return static_cast<int64_t>(time.seconds) * 1000 + time.microseconds / 1000;
}

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_SCHEDULE_TYPES_H_

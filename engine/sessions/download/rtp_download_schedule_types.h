// What the play schedule learns from the live API (the record the play session copies after
// each answer) and the status texts the schedule writes into it.
#ifndef ENGINE_SESSIONS_DOWNLOAD_RTP_DOWNLOAD_SCHEDULE_TYPES_H_
#define ENGINE_SESSIONS_DOWNLOAD_RTP_DOWNLOAD_SCHEDULE_TYPES_H_

#include "engine/sessions/download/download_schedule.h"

namespace ostrel {

// The play schedule's result: status, play token, SDP URL, media server host and ports.
using ServerInfo = DownloadServerInfo;

// The status of a good answer. A failed one carries kScheduleStatusUnknown (asked again by the
// session until its connect time-out) or the server's own Code (the play ends).
inline constexpr char kScheduleStatusSuccess[] = "Success";
// The status of a Start under live-API version 1.0, for which the service has no play request.
inline constexpr char kScheduleStatusUnsupportedVersion[] = "UnsupportedQapiVersion";

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_DOWNLOAD_RTP_DOWNLOAD_SCHEDULE_TYPES_H_

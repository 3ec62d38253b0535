// Members that every play report writes alike, shared by the two halves of RTPDownloadReport.
#ifndef ENGINE_SESSIONS_DOWNLOAD_RTP_DOWNLOAD_REPORT_MEMBERS_H_
#define ENGINE_SESSIONS_DOWNLOAD_RTP_DOWNLOAD_REPORT_MEMBERS_H_

#include <cstdint>
#include <string>

#include "engine/sessions/common/report_values.h"
#include "engine/sessions/download/rtp_download_report.h"
#include "json/value.h"

namespace ostrel {
namespace download_report {

using session_report::CopyOfObject;
using session_report::Signed;
using session_report::Unsigned;

// The "payload_type" every play report carries: one stream of audio and video.
inline constexpr char kPayloadType[] = "av";

// A 64-bit millisecond time as the decimal text the service reads.
inline Json::Value MillisecondsText(uint64_t value) { return Json::Value(std::to_string(value)); }

// "session_id", "app_id", "alias", "streamid" (32 lower-case hex digits) and "player_ip".
inline void SetIdentity(const DownloadReportContext& context, Json::Value* body) {
  (*body)["session_id"] = context.session.session_id;
  (*body)["app_id"] = context.session.app_id;
  (*body)["alias"] = context.session.alias;
  (*body)["streamid"] = context.session.stream_id.ToString();
  (*body)["player_ip"] = context.player_ip;
}

}  // namespace download_report
}  // namespace ostrel

#endif  // ENGINE_SESSIONS_DOWNLOAD_RTP_DOWNLOAD_REPORT_MEMBERS_H_

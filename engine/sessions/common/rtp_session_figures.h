// The figures of one RTP session (send or receive) of a transport, as the statistics record
// and the counter reports show them.
#ifndef ENGINE_SESSIONS_COMMON_RTP_SESSION_FIGURES_H_
#define ENGINE_SESSIONS_COMMON_RTP_SESSION_FIGURES_H_

#include <cstdint>

#include "json/value.h"

namespace ostrel {

class RTPSession;

struct RtpSessionFigures {
  // Whether the transport has a session of this payload type at all.
  bool exists = false;
  // A dead session still shows its SSRC; its other figures go out as 0.
  bool alive = false;
  uint32_t ssrc = 0;
  // Cumulative lost of the last receiver report.
  uint32_t total_lost_packet_count = 0;
  // Media packets sent or received.
  uint32_t total_rtp_packet_count = 0;
  uint32_t current_bitrate_kbps = 0;
  // 0..255, as in the receiver report.
  uint8_t fraction_lost = 0;
};

// Fills `figures` from `session` (null: missing), which the caller reads under its transport's
// mutex. True when the session is alive, so the caller may add figures of its own.
bool ReadRtpSessionFigures(const RTPSession* session, RtpSessionFigures* figures);

// Writes "<prefix>_ssrc", "<prefix>_total_lost_packet_count", "<prefix>_total_rtp_packet_count",
// "<prefix>_current_bitrate" (bits per second) and "<prefix>_packet_lost_rate".
void AddRtpSessionFigures(const char* prefix, const RtpSessionFigures& figures,
                          Json::Value* trans_info);

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_COMMON_RTP_SESSION_FIGURES_H_

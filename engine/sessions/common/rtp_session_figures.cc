/*
 * Carries the numbers of an RTP session into a report in two steps. ReadRtpSessionFigures copies
 * them into a plain struct, and AddRtpSessionFigures writes that struct as JSON without touching
 * the session again. The exists and alive flags tell the second step which numbers to show.
 */
#include "engine/sessions/common/rtp_session_figures.h"

#include <string>

#include "engine/sessions/common/report_values.h"
#include "engine/transport/rtp_trans/rtp_session.h"

namespace ostrel {

using session_report::Unsigned;

bool ReadRtpSessionFigures(const RTPSession* session, RtpSessionFigures* figures) {
  if (session == nullptr) return false;
  figures->exists = true;
  figures->ssrc = session->ssrc();
  // The SSRC is stored before this check, so a dead session can still be reported by it.
  if (session->dead()) return false;
  figures->alive = true;
  figures->total_lost_packet_count = session->lost_count();
  figures->total_rtp_packet_count = session->packets();
  figures->current_bitrate_kbps = session->bitrate();
  figures->fraction_lost = session->fraction_lost();
  return true;
}

void AddRtpSessionFigures(const char* prefix, const RtpSessionFigures& figures,
                          Json::Value* trans_info) {
  // The members are written in every state, with 0 where nothing is known. For a live session, 300
  // kbps becomes 300000 and a lost fraction of 51 becomes about 0.2.
  const bool live = figures.exists && figures.alive;
  const std::string name(prefix);
  (*trans_info)[name + "_ssrc"] = Unsigned(figures.exists ? figures.ssrc : 0);
  (*trans_info)[name + "_total_lost_packet_count"] =
      Unsigned(live ? figures.total_lost_packet_count : 0);
  (*trans_info)[name + "_total_rtp_packet_count"] =
      Unsigned(live ? figures.total_rtp_packet_count : 0);
  (*trans_info)[name + "_current_bitrate"] =
      Unsigned(live ? static_cast<uint64_t>(figures.current_bitrate_kbps) * 1000 : 0);
  // Computed in single precision, as the statistics service has always seen it.
  const float lost_rate = live ? static_cast<float>(figures.fraction_lost) / 255.0f : 0.0f;
  (*trans_info)[name + "_packet_lost_rate"] = static_cast<double>(lost_rate);
}

}  // namespace ostrel

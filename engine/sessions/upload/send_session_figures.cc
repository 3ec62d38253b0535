#include "engine/sessions/upload/send_session_figures.h"

#include <mutex>

#include "engine/transport/rtp_trans/rtp_session.h"
#include "engine/transport/rtp_trans/rtp_trans.h"

namespace ostrel {

UploadSendSessionFigures ReadSendSessionFigures(RTPTrans* transport, int payload_type) {
  UploadSendSessionFigures figures;
  if (transport == nullptr) return figures;
  std::lock_guard<std::mutex> lock(transport->mutex());
  const RTPSession* session = payload_type == kVideoPayloadType ? transport->FindVideoSession()
                                                                : transport->FindAudioSession();
  if (session == nullptr) return figures;
  figures.exists = true;
  figures.ssrc = session->ssrc();
  if (session->dead()) return figures;
  figures.alive = true;
  figures.total_lost_packet_count = session->lost_count();
  figures.total_rtp_packet_count = session->packets();
  figures.rtt_ms = session->rtt_ms();
  figures.current_bitrate_kbps = session->bitrate();
  figures.server_effect_bitrate = session->peer_bitrate();
  figures.fraction_lost = session->fraction_lost();
  return figures;
}

uint64_t ReadSendSessionBytes(RTPTrans* transport, int payload_type) {
  if (transport == nullptr) return 0;
  std::lock_guard<std::mutex> lock(transport->mutex());
  const RTPSession* session = payload_type == kVideoPayloadType ? transport->FindVideoSession()
                                                                : transport->FindAudioSession();
  return session != nullptr && !session->dead() ? session->bytes() : 0;
}

}  // namespace ostrel

/*
 * Both readers pick a session by payload type and read it under the transport's mutex, so the
 * values they return belong to one moment.
 */
#include "engine/sessions/upload/send_session_figures.h"

#include <mutex>

#include "engine/transport/rtp_trans/rtp_session.h"
#include "engine/transport/rtp_trans/rtp_trans.h"

namespace ostrel {

UploadSendSessionFigures ReadSendSessionFigures(RTPTrans* transport, int payload_type) {
  UploadSendSessionFigures figures;
  if (transport == nullptr) return figures;
  std::lock_guard<std::mutex> lock(transport->mutex());
  // Any payload type other than kVideoPayloadType selects the audio session.
  const RTPSession* session = payload_type == kVideoPayloadType ? transport->FindVideoSession()
                                                                : transport->FindAudioSession();
  // The session may be null here; it is dereferenced only after this call returns true, otherwise
  // rtt_ms and server_effect_bitrate are not set from it.
  if (ReadRtpSessionFigures(session, &figures)) {
    figures.rtt_ms = session->rtt_ms();
    figures.server_effect_bitrate = session->peer_bitrate();
  }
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

/*
 * Builds receive sessions for a play transport, giving each the stream id text current when it is
 * made.
 */
#include "engine/transport/rtp_trans/rtp_receiver_trans.h"

#include <mutex>

#include "engine/transport/rtp_trans/rtp_receiver_session.h"

namespace ostrel {

RTPRecvTrans::RTPRecvTrans(rtcTransportConfig* config, const StreamId& stream_id,
                           avformat::Clock* clock)
    : RTPTrans(kModePlay, config, stream_id, clock), stream_id_text_(stream_id.ToString()) {}

RTPRecvTrans::~RTPRecvTrans() = default;

std::unique_ptr<RTPSession> RTPRecvTrans::CreateSession(rtcTransportConfig* config,
                                                        uint32_t ssrc, int payload_type) {
  auto session = std::make_unique<RTPRecvSession>(this, config, ssrc, payload_type);
  // Read here without locking, so the caller must already hold mutex().
  session->set_stream_id_text(stream_id_text_);
  return session;
}

void RTPRecvTrans::Reset(const StreamId& stream_id) {
  {
    std::lock_guard<std::mutex> lock(mutex());
    stream_id_text_ = stream_id.ToString();
  }
  // Runs after the scope above has released mutex(), a std::mutex that one thread cannot take
  // twice.
  RTPTrans::Reset(stream_id);
}

}  // namespace ostrel

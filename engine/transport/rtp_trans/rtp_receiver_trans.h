// The play side's RTP transport: an RTPTrans in play mode whose sessions are receive sessions.
#ifndef ENGINE_TRANSPORT_RTP_TRANS_RTP_RECEIVER_TRANS_H_
#define ENGINE_TRANSPORT_RTP_TRANS_RTP_RECEIVER_TRANS_H_

#include <cstdint>
#include <memory>
#include <string>

#include "engine/transport/rtp_trans/rtp_trans.h"

namespace ostrel {

class RTPRecvTrans : public RTPTrans {
 public:
  RTPRecvTrans(rtcTransportConfig* config, const StreamId& stream_id,
               avformat::Clock* clock = nullptr);
  ~RTPRecvTrans() override;

  std::unique_ptr<RTPSession> CreateSession(rtcTransportConfig* config, uint32_t ssrc,
                                            int payload_type) override;
  void Reset(const StreamId& stream_id) override;

 private:
  // A copy of the stream id text for the sessions' trace lines; a reset deletes every session,
  // so a session's copy stays right for its life.
  std::string stream_id_text_;  // guarded by mutex()
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_RTP_TRANS_RTP_RECEIVER_TRANS_H_

// The publish side of the RTP transport: creates send sessions, bounds their estimators by the
// stream's expected bitrate, answers the publish session's estimate query and watches the
// network, switching into a degraded state while loss or round-trip time are high.
#ifndef ENGINE_TRANSPORT_RTP_TRANS_RTP_SENDER_TRANS_H_
#define ENGINE_TRANSPORT_RTP_TRANS_RTP_SENDER_TRANS_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "engine/transport/rtp_trans/rtp_trans.h"

namespace ostrel {

class RTPSendSession;

class RTPSendTrans : public RTPTrans {
 public:
  static constexpr uint32_t kDefaultExpectedBitrate = 1000000;
  static constexpr int64_t kWatchIntervalMs = 1000;
  static constexpr int64_t kRecoveryTimeMs = 5000;

  RTPSendTrans(rtcTransportConfig* config, const StreamId& stream_id,
               avformat::Clock* clock = nullptr);
  ~RTPSendTrans() override;

  std::unique_ptr<RTPSession> CreateSession(rtcTransportConfig* config, uint32_t ssrc,
                                            int payload_type) override;
  void Reset(const StreamId& stream_id) override;

  void set_expect_bitrate(uint32_t bitrate);
  void get_video_estimate(uint32_t* bitrate, uint8_t* fraction_lost, int64_t* rtt_ms);

  // Read by the sessions, which run with the transport mutex held.
  bool degraded() const { return degraded_ != 0; }
  uint32_t mean_rtt_ms() const { return mean_rtt_ms_; }
  uint32_t mean_fraction_lost() const { return mean_fraction_lost_; }
  // Called by a send session as it is made and destroyed, with mutex() held, so that the
  // expected bitrate reaches every session the base keeps.
  void RegisterSession(RTPSendSession* session);
  void UnregisterSession(RTPSendSession* session);

  // The stream id as text for trace lines; safe with the transport mutex held.
  std::string stream_id_text() const;

 protected:
  void WatchNetwork(int64_t now_ms) override;
  std::optional<int64_t> NextWatchDueMs(int64_t now_ms) const override;

 private:
  // Guarded by mutex().
  uint32_t expected_bitrate_ = kDefaultExpectedBitrate;
  int64_t watch_time_ms_ = 0;
  uint32_t mean_fraction_lost_ = 0;
  uint32_t mean_rtt_ms_ = 0;
  uint8_t degraded_ = 0;
  int64_t good_since_ms_ = 0;
  std::set<RTPSendSession*> send_sessions_;

  // The base keeps its stream id under mutex(), which sessions already hold when they trace.
  mutable std::mutex stream_text_mutex_;
  std::string stream_text_;  // guarded by stream_text_mutex_
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_RTP_TRANS_RTP_SENDER_TRANS_H_

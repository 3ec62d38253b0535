// The send side of one SSRC of a publish transport. For every media packet the publish session
// has sent it sends extra copies of key-frame packets and the FEC packets that protect it (the
// XOR FEC of payload type 127 or the group FEC of payload type 126), and keeps the counters of
// its sender reports. From the RTCP the media server returns it answers NACKs from the publish
// session's packet cache, measures the round-trip time and the loss, and feeds its bandwidth
// estimator.
//
// Like every session it is only touched with its transport's mutex held; the estimator's own
// mutex is taken inside.
#ifndef ENGINE_TRANSPORT_RTP_TRANS_RTP_SENDER_SESSION_H_
#define ENGINE_TRANSPORT_RTP_TRANS_RTP_SENDER_SESSION_H_

#include <cstdint>
#include <memory>

#include "engine/transport/rtp_trans/bandwidth_estimation.h"
#include "engine/transport/rtp_trans/rtp_session.h"

namespace ostrel {

class RTPSendTrans;

class RTPSendSession : public RTPSession {
 public:
  // A pause of this long ends a sending period.
  static constexpr int64_t kSendingPauseMs = 3000;
  // The XOR FEC mask has 24 bits and the group FEC carries its count and step in one byte
  // each; settings beyond these are brought within them where they are used.
  static constexpr uint32_t kXorFecMaskBits = 24;
  static constexpr uint32_t kMaxGroupFecField = 255;
  // Longest member the FEC work buffer can protect: its bytes from offset 12, rounded up to
  // the 8-byte units of the XOR, must fit behind either FEC header in the work buffer.
  static constexpr uint32_t kMaxFecMemberLength =
      12 + (kWorkBufferSize - kGroupFecHeaderSize) / 8 * 8;

  // The XOR FEC geometry in use: packets per FEC packet and interleave depth.
  struct XorFecShape {
    uint32_t count;
    uint32_t interleave;
  };
  // `count` 0 for a payload type without XOR FEC; `interleave` 0 selects group FEC. A
  // geometry whose mask bits would not fit 24 bits is cut down until (count - 1) x interleave
  // is at most 23.
  static XorFecShape ClampXorFecShape(uint32_t count, uint32_t interleave);
  static uint32_t ClampGroupFecField(uint32_t value);

  // `transport` and `config` are not owned and outlive the session.
  RTPSendSession(RTPSendTrans* transport, rtcTransportConfig* config, uint32_t ssrc,
                 int payload_type);
  ~RTPSendSession() override;

  void OnRTCP(const avformat::RtcpReportInfo& info, int64_t now_ms) override;
  void OnTimer(int64_t now_ms) override;
  // The sender report, the sending flags and the rate sample.
  std::optional<int64_t> NextTimerDueMs(int64_t now_ms) const override;
  void ProcessFec(const uint8_t* packet, uint32_t length, int64_t now_ms) override;
  void ProcessMedia(const uint8_t* packet, uint32_t length, int64_t now_ms) override;
  virtual void ProcessGroupFec(const uint8_t* packet, uint32_t length, int64_t now_ms);

  // Bounds the estimator by `bitrate` and starts its figures there.
  void set_expect_bitrate(uint32_t bitrate);
  void ResetEstimate(uint32_t bitrate);
  // False, writing nothing, until the session sends steadily.
  bool GetEstimate(uint32_t* bitrate, uint8_t* fraction_lost, int64_t* rtt_ms);

  bool sending_recently() const { return sending_recently_ != 0; }
  bool sending_steadily() const { return sending_steadily_ != 0; }
  SendSideBandwidthEstimation* estimator() { return estimator_.get(); }

 private:
  void SendKeyFrameCopies(const uint8_t* packet, uint32_t length);
  void SendXorFec(uint16_t sequence, const XorFecShape& shape);
  void AnswerNack(const avformat::RtcpReportInfo& info, int64_t now_ms);
  void TakeReceiverReport(avformat::RtcpReportInfo* info, int64_t now_ms);
  // Sends one finished FEC packet from the work buffer and writes its trace lines.
  void SendFecPacket(uint32_t length, uint16_t sequence, int payload_type, uint32_t timestamp,
                     const char* members);

  RTPSendTrans* const send_transport_;
  std::unique_ptr<SendSideBandwidthEstimation> estimator_;
  uint32_t reference_rtp_timestamp_ = 0;
  int64_t reference_time_ms_ = 0;
  uint8_t sending_recently_ = 0;
  uint8_t sending_steadily_ = 0;
  int64_t last_send_time_ms_ = 0;
  int64_t sending_period_start_ms_ = 0;
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_RTP_TRANS_RTP_SENDER_SESSION_H_

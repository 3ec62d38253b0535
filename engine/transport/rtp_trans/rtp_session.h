// The per-SSRC state that the send and the receive side of an RTP transport share: counters,
// loss figures, the round-trip time, the newest sequence number, the list of sequence numbers
// under retransmission bookkeeping and the two working buffers of the FEC code. The send and
// receive sessions derive from it and fill in what each side does with a packet, a report and
// a timer tick.
//
// A session belongs to one RTPTrans and is only touched with that transport's mutex held: every
// operation here runs inside one of the transport's locked operations.
#ifndef ENGINE_TRANSPORT_RTP_TRANS_RTP_SESSION_H_
#define ENGINE_TRANSPORT_RTP_TRANS_RTP_SESSION_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "engine/transport/avformat/rtcp_report_info.h"
#include "engine/transport/sdk/sdk_interface.h"

namespace avformat {
class Clock;
}

namespace ostrel {

class RTPTrans;

// Payload types of the engine's RTP.
constexpr int kVideoPayloadType = 96;
constexpr int kAudioPayloadType = 97;
constexpr int kGroupFecPayloadType = 126;
constexpr int kXorFecPayloadType = 127;

inline bool IsFecPayloadType(int payload_type) {
  return payload_type == kXorFecPayloadType || payload_type == kGroupFecPayloadType;
}

// One entry of a session's sequence list: when the sequence number was last handled (sent,
// re-sent or asked for) and how often.
struct SequenceListEntry {
  int64_t time_ms = 0;
  uint32_t count = 0;
};

class RTPSession {
 public:
  static constexpr size_t kWorkBufferSize = 2048;
  // Fixed headers of the two FEC formats (payload types 127 and 126), written by the send side
  // and read by the receive side; the protected bytes follow them.
  static constexpr uint32_t kXorFecHeaderSize = 25;
  static constexpr uint32_t kGroupFecHeaderSize = 32;
  // A rate sample is taken when more than this has passed since the last one.
  static constexpr int64_t kRateSampleIntervalMs = 1000;

  // Sequence ages are only defined within half the sequence space: a number further behind
  // the newest reads as ahead of it. Age limits never reach past this, also when the
  // configuration asks for none (max_packet_age 0) or for more.
  static constexpr uint32_t kLongestTrackedAge = 32767;

  // `transport` and `config` are not owned and outlive the session. FEC packets share the
  // SSRC of the media they protect, so a session created by one (payload type 126 or 127)
  // has no media payload type yet (0): it takes that of its first media packet.
  RTPSession(RTPTrans* transport, rtcTransportConfig* config, uint32_t ssrc, int payload_type);
  virtual ~RTPSession();
  RTPSession(const RTPSession&) = delete;
  RTPSession& operator=(const RTPSession&) = delete;

  // ProcessFec for every packet, then ProcessMedia unless it is an FEC packet (payload type 126
  // or 127). The first media packet fixes the session's payload type. The transport has
  // checked that `length` covers the 12-byte fixed header.
  virtual void OnRTP(const uint8_t* packet, uint32_t length, int64_t now_ms);
  // The common tail of every side's report handling: a BYE closes the session; otherwise the
  // session counts as active now. Sides override this, do their own handling and end by
  // calling it.
  virtual void OnRTCP(const avformat::RtcpReportInfo& info, int64_t now_ms);
  virtual void OnTimer(int64_t now_ms) = 0;
  virtual void ProcessFec(const uint8_t* packet, uint32_t length, int64_t now_ms) = 0;
  virtual void ProcessMedia(const uint8_t* packet, uint32_t length, int64_t now_ms) = 0;
  // After a timer round: the earliest clock time at which OnTimer would send something or
  // change a figure, given that nothing arrives meanwhile. Nothing when the side cannot tell;
  // its owner then runs the timer on every pass.
  virtual std::optional<int64_t> NextTimerDueMs(int64_t now_ms) const;

  // The configured cap of the sequence list is set and exceeded.
  bool NackListTooLarge() const;
  // The oldest listed sequence number is older than the age limit (TrackedAgeLimit).
  bool OldestNackTooOld() const;
  // max_packet_age of the configuration, with 0 (no limit) and anything larger read as
  // kLongestTrackedAge.
  uint32_t TrackedAgeLimit() const;
  // Sends an RTCP BYE for this SSRC through the transport.
  void SendBye();

  // XORs ceil(length / 8) 8-byte units of `source` (at most 2048 bytes, zero-padded to whole
  // units) into `destination`, which must have room for that many units. The padding XORs
  // zero, so only the first min(length, 2048) bytes of `destination` change.
  void XorFecAccumulate(const uint8_t* source, uint32_t length, uint8_t* destination);

  // The oldest entry of the sequence list in wrap-around order relative to the newest sequence
  // number seen; false when the list is empty.
  bool OldestSequence(uint16_t* sequence) const;

  uint32_t ssrc() const { return ssrc_; }
  int payload_type() const { return payload_type_; }
  uint8_t fraction_lost() const { return fraction_lost_; }
  uint32_t bytes() const { return bytes_; }
  uint32_t bitrate() const { return bitrate_; }
  uint32_t packets() const { return packets_; }
  uint32_t lost_count() const { return lost_count_; }
  uint32_t rtt_ms() const { return _rtt_ms; }
  uint32_t peer_bitrate() const { return peer_bitrate_; }
  int64_t report_time_ms() const { return report_time_ms_; }
  uint16_t highest_sequence() const { return highest_sequence_; }
  bool dead() const { return dead_ != 0; }
  bool closed() const { return closed_ != 0; }
  int64_t last_activity_ms() const { return last_activity_ms_; }
  size_t sequence_list_size() const { return sequence_list_.size(); }

  // Written by the transport's liveness round.
  void set_dead(bool dead) { dead_ = dead ? 1 : 0; }

 protected:
  // The rate sample both sides take in their timer: at most once per second, the bytes
  // counted since the last sample over the time passed, in steps of 8 kbit/s.
  void SampleBitrate(int64_t now_ms);
  // When SampleBitrate takes its next sample.
  int64_t NextSampleDueMs() const { return last_sample_time_ms_ + kRateSampleIntervalMs + 1; }

  RTPTrans* transport() const { return transport_; }
  rtcTransportConfig* config() const { return config_; }
  avformat::Clock* clock() const { return clock_; }

  // The fields the two sides fill in; their meaning per side is described with each side.
  uint8_t fraction_lost_ = 0;
  uint32_t bytes_ = 0;
  uint32_t bytes_at_last_sample_ = 0;
  int64_t last_sample_time_ms_ = 0;
  uint32_t bitrate_ = 0;  // kbit/s
  uint32_t packets_ = 0;
  uint32_t lost_count_ = 0;
  uint32_t _rtt_ms = 0;
  uint32_t peer_bitrate_ = 0;
  int64_t report_time_ms_ = 0;
  uint16_t highest_sequence_ = 0;
  uint8_t packet_work_buffer_[kWorkBufferSize] = {};
  // Keyed by the raw sequence number; wrap-around order is applied relative to
  // highest_sequence_ (OldestSequence), which stays well defined whatever a peer sends.
  std::map<uint16_t, SequenceListEntry> sequence_list_;
  uint8_t closed_ = 0;
  int64_t last_activity_ms_ = 0;

 private:
  const uint32_t ssrc_;
  RTPTrans* const transport_;
  rtcTransportConfig* const config_;
  int payload_type_;
  bool media_seen_;
  avformat::Clock* const clock_;
  uint8_t dead_ = 0;
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_RTP_TRANS_RTP_SESSION_H_

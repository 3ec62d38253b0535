// Turns AAC frames into payload-type 97 RTP packets with the engine's audio header extension,
// placing them on a 48 kHz timeline of whole frames: capture times that wander a little keep
// the RTP time stamps exactly one frame apart, larger gaps skip or repeat one frame, and a
// drift beyond 200 ms puts the count back on the capture clock.
#ifndef ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_AAC_PACKETIZER_H_
#define ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_AAC_PACKETIZER_H_

#include <cstdint>

#include "engine/sessions/superlogic/rtp_enc_error_sink.h"

namespace ostrel {

class AacRtpPacketizer {
 public:
  static constexpr int kMaxFrameSize = 1000;
  // RTP header and extension in front of the frame's bytes.
  static constexpr int kHeaderSize = 24;
  static constexpr uint8_t kPayloadType = 97;

  AacRtpPacketizer() = default;
  AacRtpPacketizer(const AacRtpPacketizer&) = delete;
  AacRtpPacketizer& operator=(const AacRtpPacketizer&) = delete;

  // Writes one packet of size + kHeaderSize bytes into `out`; its length, or 0 when the frame
  // was refused (told to `sink`). `tag` goes into the extension, `step` is the frame's length
  // in 48 kHz units.
  int Packetize(uint32_t ssrc, const uint8_t* data, int size, uint8_t* out,
                uint32_t timestamp_ms, int tag, int step, RtpEncErrorSink* sink);

  uint16_t next_sequence_number() const { return sequence_number_; }

 private:
  // The RTP time stamp of a frame captured at `timestamp_ms`, advancing the frame count.
  uint32_t PlaceOnTimeline(uint32_t timestamp_ms, uint32_t step);

  bool had_first_call_ = false;
  uint16_t sequence_number_ = 0;
  uint32_t first_timestamp_ms_ = 0;
  uint32_t last_ssrc_ = 0;
  // Frames already placed on the timeline. Unsigned, so that a re-anchor of a very long
  // stream wraps instead of overflowing.
  uint32_t frame_count_ = 0;
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_AAC_PACKETIZER_H_

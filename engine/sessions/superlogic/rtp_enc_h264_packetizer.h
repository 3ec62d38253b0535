// Turns H.264 access units (Annex B) into payload-type 96 RTP packets with the engine's video
// header extension: single NAL unit packets for units that fit, FU-A fragments for the others.
// Keeps the video stream's sequence number and time-stamp origin across frames.
#ifndef ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_H264_PACKETIZER_H_
#define ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_H264_PACKETIZER_H_

#include <cstdint>

#include "engine/sessions/superlogic/rtp_enc_error_sink.h"
#include "engine/sessions/superlogic/rtp_enc_nal_splitter.h"

namespace ostrel {

class H264RtpPacketizer {
 public:
  // The caller's room: this many packets of at most max payload + kMaxPacketOverhead bytes.
  static constexpr int kMaxPacketsPerFrame = 255;
  static constexpr int kMaxPacketOverhead = 30;
  static constexpr uint8_t kPayloadType = 96;

  H264RtpPacketizer() = default;
  H264RtpPacketizer(const H264RtpPacketizer&) = delete;
  H264RtpPacketizer& operator=(const H264RtpPacketizer&) = delete;

  // Does nothing while started. Otherwise restarts the sequence at 0, forgets the cached
  // parameter sets and makes the first slot buffers.
  void Start();
  // Frees the slot buffers; the sequence number and time-stamp origin stay.
  void Release();
  bool started() const { return started_; }

  // Packetizes one access unit (starting first when needed). Packets go back to back into
  // `out`, the length of packet i into lens[i]. Returns the number of packets, or 0 when the
  // frame was refused (every failure told to `sink`) or held parameter sets only.
  int Packetize(uint32_t ssrc, const uint8_t* data, int size, uint8_t* out, int16_t* lens,
                int width, int height, uint32_t timestamp_ms, int max_payload,
                RtpEncErrorSink* sink);

  uint16_t next_sequence_number() const { return sequence_number_; }
  const H264NalSplitter& splitter() const { return splitter_; }

 private:
  // Writes the packets of the slots [first, end); the packet count or -1.
  int WritePackets(int first, int end, uint32_t rtp_timestamp, uint32_t ssrc, uint8_t* out,
                   int16_t* lens, int width, int height, int max_payload, RtpEncErrorSink* sink);

  H264NalSplitter splitter_;
  bool started_ = false;
  bool had_first_call_ = false;
  uint16_t sequence_number_ = 0;
  uint32_t first_timestamp_ms_ = 0;
  uint32_t last_ssrc_ = 0;
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_H264_PACKETIZER_H_

// The small wire pieces every bench's hand-made media shares: the session's SDP, the RTP fixed
// header, the FEC payload types, the control-packet command and the stream id.
#ifndef BENCH_BENCH_RTP_WIRE_H_
#define BENCH_BENCH_RTP_WIRE_H_

#include <cstddef>
#include <cstdint>

#include "engine/transport/common/stream_id.h"
#include "engine/transport/rtp_trans/rtp_session.h"

namespace sorvetil::bench {

// The SDP a publish or play session of the benches has: one audio medium (97) and one video
// medium (96), so the packet cache keeps both kinds.
inline constexpr char kBenchSdp[] =
    "v=0\r\n"
    "m=audio 0 RTP/AVP 97\r\n"
    "a=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"
    "m=video 0 RTP/AVP 96\r\n"
    "a=rtpmap:96 H264/90000\r\n";

// Writes the 12-byte RTP fixed header (version 2, no padding, extension or CSRCs) at `p`.
inline void WriteRtpHeader(uint8_t* p, bool marker, int payload_type, uint16_t sequence,
                           uint32_t timestamp, uint32_t ssrc) {
  p[0] = 0x80;
  p[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | (payload_type & 0x7F));
  p[2] = static_cast<uint8_t>(sequence >> 8);
  p[3] = static_cast<uint8_t>(sequence);
  for (int i = 0; i < 4; ++i) {
    p[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
    p[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
  }
}

inline uint16_t RtpSequenceOf(const uint8_t* packet) {
  return static_cast<uint16_t>(packet[2] << 8 | packet[3]);
}

// True for the RTP packet of either FEC the engine sends (XOR or group).
inline bool IsFecPacket(const uint8_t* packet) {
  const int payload_type = packet[1] & 0x7F;
  return payload_type == ostrel::kXorFecPayloadType ||
         payload_type == ostrel::kGroupFecPayloadType;
}

// The command of a control packet (bytes 2-3 of its header); 0 when it is too short to have one.
inline uint16_t ControlCommandOf(const uint8_t* bytes, size_t size) {
  return size >= 4 ? static_cast<uint16_t>(bytes[2] << 8 | bytes[3]) : 0;
}

// A stream id whose bytes count up from `first`, so that each bench's stream is told apart in
// captures.
inline ostrel::StreamId StreamIdCountingFrom(uint8_t first) {
  ostrel::StreamId id;
  for (size_t i = 0; i < ostrel::StreamId::kSize; ++i)
    id.bytes[i] = static_cast<uint8_t>(first + i);
  return id;
}

}  // namespace sorvetil::bench

#endif  // BENCH_BENCH_RTP_WIRE_H_

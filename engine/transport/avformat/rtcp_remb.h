// Receiver estimated maximum bitrate (REMB): payload-specific feedback (type 206, format 15)
// carrying a bit rate as an 18-bit mantissa and a 6-bit exponent, and the SSRCs it applies to.
#ifndef ENGINE_TRANSPORT_AVFORMAT_RTCP_REMB_H_
#define ENGINE_TRANSPORT_AVFORMAT_RTCP_REMB_H_

#include <cstdint>
#include <vector>

#include "engine/transport/avformat/rtcp_packet.h"

namespace avformat {

class Remb : public RtcpPacket {
 public:
  static constexpr size_t kMaxSsrcs = 255;  // the SSRC count is one byte

  Remb() = default;
  ~Remb() override;

  // As in RR and NACK, the engine's receive session puts the received stream's SSRC here.
  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  // The figure goes on the wire as it is given; the engine's receive session passes its
  // bit-rate figure in kbit/s, which standard readers take for bit/s.
  void SetBitrate(uint32_t bitrate) { bitrate_ = bitrate; }
  // Appends an SSRC; false (nothing added) with 255 present.
  bool WithSsrc(uint32_t ssrc);

  void Build(uint8_t* buffer, size_t* length, size_t max_length) const override;

 private:
  uint32_t sender_ssrc_ = 0;
  uint32_t bitrate_ = 0;
  std::vector<uint32_t> ssrcs_;
};

// The exponent and mantissa of `bitrate`: the smallest exponent for which the bit rate is at
// most 0x3FFFF shifted left by it, and the bit rate shifted right by it (the mantissa is then
// at most 18 bits). Computed in 64 bits, so every 32-bit bit rate finds its exponent (at most
// 15); precision below 2^exponent is dropped.
void rtcp_remb_exponent_mantissa(uint32_t bitrate, uint8_t* exponent, uint32_t* mantissa);

}  // namespace avformat

#endif  // ENGINE_TRANSPORT_AVFORMAT_RTCP_REMB_H_

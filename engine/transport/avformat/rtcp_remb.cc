/*
 * Serialises a bit rate and a list of SSRCs as one feedback packet, appended at *length. The
 * setters and WithSsrc only gather values; Build splits the rate into exponent and mantissa when
 * it writes.
 */
#include "engine/transport/avformat/rtcp_remb.h"

#include "engine/transport/avformat/rtcp_byte_io.h"

namespace avformat {
namespace {

constexpr uint8_t kRembFormat = 15;
constexpr uint32_t kMaxMantissa = 0x3FFFF;
constexpr size_t kRembFixedLength = 20;  // header, two SSRCs, "REMB" and the bit-rate word

}  // namespace

void rtcp_remb_exponent_mantissa(uint32_t bitrate, uint8_t* exponent, uint32_t* mantissa) {
  uint8_t e = 0;
  // For 500000, 262143 is too small and 262143 << 1 = 524286 is enough, so the exponent is 1 and
  // the mantissa 250000.
  while (static_cast<uint64_t>(bitrate) > (static_cast<uint64_t>(kMaxMantissa) << e))
    ++e;
  *exponent = e;
  *mantissa = bitrate >> e;
}

Remb::~Remb() = default;

bool Remb::WithSsrc(uint32_t ssrc) {
  if (ssrcs_.size() >= kMaxSsrcs)
    return false;
  ssrcs_.push_back(ssrc);
  return true;
}

void Remb::Build(uint8_t* buffer, size_t* length, size_t max_length) const {
  const size_t block_length = kRembFixedLength + 4 * ssrcs_.size();
  if (!HasRoom(*length, block_length, max_length))
    return;
  uint8_t exponent = 0;
  uint32_t mantissa = 0;
  rtcp_remb_exponent_mantissa(bitrate_, &exponent, &mantissa);
  uint8_t* out = buffer + *length;
  WriteHeader(kRembFormat, kRtcpTypePsfb, block_length, out);
  rtcp_write_u32(out + 4, sender_ssrc_);
  rtcp_write_u32(out + 8, 0);  // media source SSRC: unused by REMB
  out[12] = 'R';
  out[13] = 'E';
  out[14] = 'M';
  out[15] = 'B';
  out[16] = static_cast<uint8_t>(ssrcs_.size());
  // Six exponent bits sit above the mantissa's top two. With exponent 1 and mantissa 250000
  // (0x3D090) this byte is 0x07 and the next two are 0xD0 0x90.
  out[17] = static_cast<uint8_t>(exponent << 2 | (mantissa >> 16 & 0x03));
  rtcp_write_u16(out + 18, static_cast<uint16_t>(mantissa));
  uint8_t* ssrc_out = out + kRembFixedLength;
  for (uint32_t ssrc : ssrcs_) {
    rtcp_write_u32(ssrc_out, ssrc);
    ssrc_out += 4;
  }
  *length += block_length;
}

}  // namespace avformat

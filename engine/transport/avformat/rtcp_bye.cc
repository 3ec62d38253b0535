#include "engine/transport/avformat/rtcp_bye.h"

#include "engine/transport/avformat/rtcp_byte_io.h"

namespace avformat {

Bye::~Bye() = default;

bool Bye::WithCsrc(uint32_t csrc) {
  if (csrcs_.size() >= kMaxCsrcs)
    return false;
  csrcs_.push_back(csrc);
  return true;
}

void Bye::Build(uint8_t* buffer, size_t* length, size_t max_length) const {
  const size_t block_length = 8 + 4 * csrcs_.size();
  if (!HasRoom(*length, block_length, max_length))
    return;
  uint8_t* out = buffer + *length;
  // The count is the number of SSRC and CSRC words, which equals the length field here.
  WriteHeader(static_cast<uint8_t>(1 + csrcs_.size()), kRtcpTypeBye, block_length, out);
  rtcp_write_u32(out + 4, sender_ssrc_);
  uint8_t* csrc_out = out + 8;
  for (uint32_t csrc : csrcs_) {
    rtcp_write_u32(csrc_out, csrc);
    csrc_out += 4;
  }
  *length += block_length;
}

}  // namespace avformat

// RTCP goodbye (type 203): the leaving SSRC and its CSRCs.
#ifndef ENGINE_TRANSPORT_AVFORMAT_RTCP_BYE_H_
#define ENGINE_TRANSPORT_AVFORMAT_RTCP_BYE_H_

#include <cstdint>
#include <vector>

#include "engine/transport/avformat/rtcp_packet.h"

namespace avformat {

class Bye : public RtcpPacket {
 public:
  // The header's 5-bit count holds the SSRC and all CSRCs.
  static constexpr size_t kMaxCsrcs = 30;

  Bye() = default;
  ~Bye() override;

  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  // Appends a CSRC; false (nothing added) when 30 are present, as a 31st would not fit the
  // header's count.
  bool WithCsrc(uint32_t csrc);

  void Build(uint8_t* buffer, size_t* length, size_t max_length) const override;

 private:
  uint32_t sender_ssrc_ = 0;
  std::vector<uint32_t> csrcs_;
};

}  // namespace avformat

#endif  // ENGINE_TRANSPORT_AVFORMAT_RTCP_BYE_H_

// RTCP generic NACK (type 205, format 1 of RFC 4585): the lost sequence numbers of one stream,
// packed as items of a packet id and a bitmask of the 16 numbers after it.
#ifndef ENGINE_TRANSPORT_AVFORMAT_RTCP_NACK_H_
#define ENGINE_TRANSPORT_AVFORMAT_RTCP_NACK_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/transport/avformat/rtcp_packet.h"

namespace avformat {

class Nack : public RtcpPacket {
 public:
  struct Item {
    uint16_t packet_id = 0;
    uint16_t bitmask = 0;  // bit i set: packet_id + i + 1 is lost too
  };

  Nack() = default;
  ~Nack() override;

  // The engine's receive session puts the SSRC of the stream it asks about here and leaves the
  // media SSRC 0; the media server reads it that way.
  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  void SetMediaSsrc(uint32_t ssrc) { media_ssrc_ = ssrc; }

  // Packs `count` sequence numbers into items appended to the ones present. Each item takes the
  // next number as its packet id and then every following number that lies 1 to 16 after it
  // (modulo 2^16, so 65535 is followed by 0); any other number starts a new item.
  void WithList(const uint16_t* list, size_t count);

  const std::vector<Item>& items() const { return items_; }

  void Build(uint8_t* buffer, size_t* length, size_t max_length) const override;

 private:
  uint32_t sender_ssrc_ = 0;
  uint32_t media_ssrc_ = 0;
  std::vector<Item> items_;
};

}  // namespace avformat

#endif  // ENGINE_TRANSPORT_AVFORMAT_RTCP_NACK_H_

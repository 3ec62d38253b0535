/*
 * Packs lost sequence numbers into pairs of id and bitmask and writes them as one feedback packet.
 * Packing follows the order of the list without sorting it, and building only reads the stored
 * items.
 */
#include "engine/transport/avformat/rtcp_nack.h"

#include "engine/transport/avformat/rtcp_byte_io.h"

namespace avformat {
namespace {

constexpr size_t kNackFixedLength = 12;  // header, sender SSRC and media SSRC

}  // namespace

Nack::~Nack() = default;

void Nack::WithList(const uint16_t* list, size_t count) {
  if (list == nullptr)
    return;
  size_t next = 0;
  while (next < count) {
    Item item;
    item.packet_id = list[next++];
    while (next < count) {
      // Equal numbers give 65535 here, numbers behind the id wrap far ahead: both start anew.
      const auto distance = static_cast<uint16_t>(list[next] - item.packet_id - 1);
      // For 100, 101, 105, 117 the distances from 100 are 0, 4 and 16: the first two give bitmask
      // 0x0011, and 117 is left for the outer loop to open an item.
      if (distance > 15)
        break;
      item.bitmask = static_cast<uint16_t>(item.bitmask | (1u << distance));
      ++next;
    }
    items_.push_back(item);
  }
}

void Nack::Build(uint8_t* buffer, size_t* length, size_t max_length) const {
  // Without items this is still a 12-byte packet.
  const size_t block_length = kNackFixedLength + 4 * items_.size();
  if (!HasRoom(*length, block_length, max_length))
    return;
  uint8_t* out = buffer + *length;
  WriteHeader(kRtcpNackFormat, kRtcpTypeRtpfb, block_length, out);
  rtcp_write_u32(out + 4, sender_ssrc_);
  rtcp_write_u32(out + 8, media_ssrc_);
  uint8_t* item_out = out + kNackFixedLength;
  for (const Item& item : items_) {
    rtcp_write_u16(item_out, item.packet_id);
    rtcp_write_u16(item_out + 2, item.bitmask);
    item_out += 4;
  }
  *length += block_length;
}

}  // namespace avformat

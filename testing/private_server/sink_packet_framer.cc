/*
 * Collects bytes in packet_ until first the header and then the whole packet is there, hands the
 * packet over and starts again; expected_ tells the two stages apart, with 0 meaning the header is
 * still being read.
 */
#include "testing/private_server/sink_packet_framer.h"

#include <algorithm>

#include "testing/private_server/sink_wire_bytes.h"

namespace sorvetil::private_server {

namespace {

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kVersion = 1;

}  // namespace

bool SinkPacketFramer::Feed(const uint8_t* data, size_t size, const PacketCallback& on_packet) {
  while (error_.empty() && size > 0) {
    const size_t want = expected_ == 0 ? kPacketHeaderSize : expected_;
    const size_t take = std::min(size, want - packet_.size());
    packet_.insert(packet_.end(), data, data + take);
    data += take;
    size -= take;
    if (packet_.size() < want)
      break;
    if (expected_ == 0) {
      if (!CheckHeader())
        break;
      // A packet of exactly 8 bytes is already complete and must go out now: if it ended the
      // input, the loop would stop before delivering it.
      if (expected_ > kPacketHeaderSize)
        continue;
    }
    on_packet(packet_);
    packet_.clear();
    expected_ = 0;
  }
  return error_.empty();
}

bool SinkPacketFramer::CheckHeader() {
  const uint32_t size = ReadU32(&packet_[4]);
  if (packet_[0] != kMarker) {
    error_ = "marker " + std::to_string(packet_[0]) + ", 255 expected";
  } else if (packet_[1] != kVersion) {
    error_ = "version " + std::to_string(packet_[1]) + ", 1 expected";
  } else if (size < kPacketHeaderSize) {
    error_ = "size field " + std::to_string(size) + " is below the header's 8 bytes";
  } else if (size > kMaxPacketSize) {
    error_ = "size field " + std::to_string(size) + " is above the bound of " +
             std::to_string(kMaxPacketSize);
  } else {
    expected_ = size;
    // Reserved only after the bound check, so a size field cannot ask for more than 16 MiB.
    packet_.reserve(size);
    return true;
  }
  return false;
}

}  // namespace sorvetil::private_server

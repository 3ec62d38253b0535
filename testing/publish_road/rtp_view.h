// Reads the fixed RTP header fields of one datagram and finds its payload behind the CSRC list
// and the header extension, as RFC 3550 lays them out.
#ifndef TESTING_PUBLISH_ROAD_RTP_VIEW_H_
#define TESTING_PUBLISH_ROAD_RTP_VIEW_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorvetil::publish_road {

struct RtpView {
  bool valid = false;  // version 2, and the header, CSRCs and extension fit the datagram
  uint8_t payload_type = 0;
  bool marker = false;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  size_t extension_bytes = 0;  // extension data, its 4-byte header not counted
  size_t payload_offset = 0;
};

RtpView ReadRtp(const std::vector<uint8_t>& datagram);

}  // namespace sorvetil::publish_road

#endif  // TESTING_PUBLISH_ROAD_RTP_VIEW_H_

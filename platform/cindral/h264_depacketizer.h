// Rebuilds H.264 access units in Annex B form from RTP payloads given in sequence order:
// single NAL unit packets, FU-A fragments and STAP-A aggregates. A unit ends with the marker
// bit or when the time stamp moves on. A unit that lost a packet, or whose payloads are
// malformed, comes out marked damaged so that the decoder skips it rather than showing a
// broken picture.
#ifndef PLATFORM_CINDRAL_H264_DEPACKETIZER_H_
#define PLATFORM_CINDRAL_H264_DEPACKETIZER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/cindral/rtp_packet_parser.h"

namespace cindral {

struct H264AccessUnit {
  std::vector<uint8_t> annexb;
  uint32_t timestamp = 0;
  bool damaged = false;
  bool key = false;  // holds an IDR slice
  // The sender's wall-clock stamp carried by one of its packets, and when that packet came.
  std::optional<int> wall_clock_stamp;
  int64_t stamp_arrival_ms = 0;
};

class H264Depacketizer {
 public:
  // No access unit is allowed to grow beyond this; a larger one is given up as damaged.
  static constexpr size_t kMaxAccessUnitSize = 8 * 1024 * 1024;

  H264Depacketizer() = default;
  H264Depacketizer(const H264Depacketizer&) = delete;
  H264Depacketizer& operator=(const H264Depacketizer&) = delete;

  // Appends the units that this packet finished to `finished`.
  void AddPacket(const RtpPacketView& packet, int64_t arrival_ms,
                 std::vector<H264AccessUnit>* finished);

 private:
  void StartUnit(uint32_t timestamp);
  void FinishUnit(std::vector<H264AccessUnit>* finished);
  void AppendNal(const uint8_t* data, size_t size);
  void AppendPayload(const uint8_t* payload, size_t size);
  void AppendFragment(const uint8_t* payload, size_t size);
  void AppendAggregate(const uint8_t* payload, size_t size);

  bool have_previous_ = false;
  uint16_t previous_sequence_ = 0;
  bool in_unit_ = false;
  H264AccessUnit unit_;
  bool in_fragment_ = false;  // an FU-A unit was started and has not ended
};

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_H264_DEPACKETIZER_H_

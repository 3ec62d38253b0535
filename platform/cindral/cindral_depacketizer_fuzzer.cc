// Arbitrary bytes as a run of RTP packets through the packet reader, the reorder buffer and
// the H.264 depacketizer: each packet is prefixed by a 2-byte length, taken modulo what is left.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/cindral/h264_depacketizer.h"
#include "platform/cindral/rtp_packet_parser.h"
#include "platform/cindral/rtp_reorder_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cindral::RtpReorderBuffer reorder(64, 20);
  cindral::H264Depacketizer depacketizer;
  std::vector<cindral::H264AccessUnit> units;
  size_t at = 0;
  int64_t now = 0;
  while (size - at >= 2) {
    size_t length = static_cast<size_t>((data[at] << 8) | data[at + 1]);
    at += 2;
    length = size - at == 0 ? 0 : length % (size - at + 1);
    cindral::RtpPacketView view;
    if (cindral::ParseRtpPacket(data + at, length, &view)) {
      cindral::ReadWallClockStamp(view);
      reorder.Insert({std::vector<uint8_t>(data + at, data + at + length), view.sequence_number,
                      view.ssrc, now},
                     now);
    }
    at += length;
    now += 7;
    for (cindral::BufferedRtpPacket& packet : reorder.PopReady(now)) {
      cindral::RtpPacketView ready;
      if (cindral::ParseRtpPacket(packet.data.data(), packet.data.size(), &ready))
        depacketizer.AddPacket(ready, packet.arrival_ms, &units);
    }
    units.clear();
  }
  return 0;
}

/*
 * A single pass over the datagrams fills a set of payload type and sequence number pairs, and only
 * a pair new to it adds to a count.
 */
#include "testing/demo/rtp_arrivals.h"

#include <set>
#include <utility>

#include "testing/publish_road/rtp_view.h"

namespace sorvetil::demo {

Arrivals CountArrivals(const std::vector<std::vector<uint8_t>>& datagrams) {
  Arrivals arrivals;
  std::set<std::pair<int, uint16_t>> seen;
  for (const std::vector<uint8_t>& datagram : datagrams) {
    const publish_road::RtpView rtp = publish_road::ReadRtp(datagram);
    // The type is part of the key, so video packet 7 and audio packet 7 both count.
    if (!rtp.valid || !seen.insert({rtp.payload_type, rtp.sequence}).second)
      continue;
    if (rtp.payload_type == 96) {
      ++arrivals.video_packets;
      arrivals.video_frames += rtp.marker ? 1 : 0;
    } else if (rtp.payload_type == 97) {
      ++arrivals.audio_frames;
    } else {
      ++arrivals.fec_packets;
    }
  }
  return arrivals;
}

}  // namespace sorvetil::demo

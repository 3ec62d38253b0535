// Counts what reached the media server from its plain-RTP mirror: each packet once, however
// often it was retransmitted, by payload type.
#ifndef TESTING_DEMO_RTP_ARRIVALS_H_
#define TESTING_DEMO_RTP_ARRIVALS_H_

#include <cstdint>
#include <vector>

namespace sorvetil::demo {

struct Arrivals {
  int video_frames = 0;  // packets with the marker bit: one per picture
  int video_packets = 0;
  int audio_frames = 0;
  int fec_packets = 0;
};

Arrivals CountArrivals(const std::vector<std::vector<uint8_t>>& datagrams);

}  // namespace sorvetil::demo

#endif  // TESTING_DEMO_RTP_ARRIVALS_H_

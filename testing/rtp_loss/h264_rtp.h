// Cuts an Annex B H.264 stream into RTP packets (single NAL unit packets and FU-A fragments)
// and puts received packets back together into Annex B, so that a test can hand a real video
// stream to the transport and give what came out to a decoder.
#ifndef TESTING_RTP_LOSS_H264_RTP_H_
#define TESTING_RTP_LOSS_H264_RTP_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace sorvetil::rtp_loss {

using Bytes = std::vector<uint8_t>;

// The NAL units of an Annex B stream, start codes removed.
std::vector<Bytes> SplitAnnexB(const Bytes& stream);

struct PacketiserOptions {
  uint32_t ssrc = 0;
  int payload_type = 96;
  uint16_t first_sequence = 0;
  uint32_t clock_rate = 90000;
  uint32_t frame_rate = 25;
  // Largest NAL payload per packet; longer units become FU-A fragments.
  size_t max_payload = 1200;
};

// RTP packets grouped by frame: parameter sets and SEI join the next picture; every picture
// (one slice per picture) closes a frame, its last packet carrying the marker bit.
std::vector<std::vector<Bytes>> Packetise(const std::vector<Bytes>& nal_units,
                                          const PacketiserOptions& options);

// Annex B from packets in sequence order (the map's order; the test's sequence numbers do not
// wrap). A fragmented unit missing a piece is left out whole.
Bytes Depacketise(const std::map<uint16_t, Bytes>& packets);

}  // namespace sorvetil::rtp_loss

#endif  // TESTING_RTP_LOSS_H264_RTP_H_

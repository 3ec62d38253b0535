/*
 * Builds each RTP packet from its index and the constructor's values alone, so the same index
 * gives the same bytes in whatever order packets are requested.
 */
#include "bench/bench_media_stream.h"

#include <cstddef>

#include "bench/bench_rtp_wire.h"

namespace sorvetil::bench {
namespace {

constexpr size_t kAudioPacketSize = 200;
constexpr size_t kVideoPacketSize = 1100;
constexpr int kVideoPayloadType = 96;
constexpr int kAudioPayloadType = 97;

}  // namespace

BenchMediaStream::BenchMediaStream(Medium medium, uint32_t ssrc, uint16_t first_sequence)
    : medium_(medium), ssrc_(ssrc), first_sequence_(first_sequence) {}

std::vector<uint8_t> BenchMediaStream::Packet(uint32_t index) const {
  const bool video = medium_ == Medium::kVideo;
  std::vector<uint8_t> packet(video ? kVideoPacketSize : kAudioPacketSize);
  uint8_t* p = packet.data();
  const uint16_t sequence = SequenceOf(index);
  const uint32_t frame = index / packets_per_burst();
  // Packets of one video frame share a timestamp: index 25 is in frame 2, so 6000 at 90 kHz. Audio
  // steps 960, which is 20 ms at 48 kHz.
  const uint32_t timestamp = video ? 3000u * frame : 960u * index;
  const bool marker = !video || index % packets_per_burst() == packets_per_burst() - 1;
  WriteRtpHeader(p, marker, video ? kVideoPayloadType : kAudioPayloadType, sequence, timestamp,
                 ssrc_);
  p[12] = video ? 0x41 : 0x21;
  // The index shifts the pattern, so payloads of the same medium repeat only every 256 packets.
  for (size_t i = 13; i < packet.size(); ++i)
    p[i] = static_cast<uint8_t>(i * 31 + index * 7);
  return packet;
}

}  // namespace sorvetil::bench

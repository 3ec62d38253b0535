// The media of the loss benchmark: an AAC-like audio stream (one 200-byte packet every 20 ms)
// or an H.264-like video stream (30 frames/s of 10 packets of 1100 bytes, about 2.6 Mbit/s).
// The payloads are non-IDR slices, so no key-frame copies change the packet count.
#ifndef BENCH_BENCH_MEDIA_STREAM_H_
#define BENCH_BENCH_MEDIA_STREAM_H_

#include <cstdint>
#include <vector>

namespace sorvetil::bench {

enum class Medium { kAudio, kVideo };

class BenchMediaStream {
 public:
  BenchMediaStream(Medium medium, uint32_t ssrc, uint16_t first_sequence);

  // Packets leave in bursts: one packet of audio every 20 ms, one frame of 10 video packets
  // every 1/30 s.
  uint32_t packets_per_burst() const { return medium_ == Medium::kVideo ? 10 : 1; }
  // Media time of burst `burst`, in ms from the stream's start.
  int64_t BurstTimeMs(uint32_t burst) const {
    return medium_ == Medium::kVideo ? burst * 1000LL / 30 : burst * 20LL;
  }
  uint32_t packets_per_second() const { return medium_ == Medium::kVideo ? 300 : 50; }

  // Packet `index` of the stream (sequence numbers wrap at 65536).
  std::vector<uint8_t> Packet(uint32_t index) const;
  uint16_t SequenceOf(uint32_t index) const {
    return static_cast<uint16_t>(first_sequence_ + index);
  }

  Medium medium() const { return medium_; }
  uint32_t ssrc() const { return ssrc_; }

 private:
  const Medium medium_;
  const uint32_t ssrc_;
  const uint16_t first_sequence_;
};

}  // namespace sorvetil::bench

#endif  // BENCH_BENCH_MEDIA_STREAM_H_

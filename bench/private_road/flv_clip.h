// The pre-encoded stream the private road's benchmark publishes: an FLV file that ffmpeg made
// once (libx264 and AAC), read back into the records the encode context hands a data sender:
// the SPS and PPS, the AudioSpecificConfig, and every picture (its NAL units, without length
// fields, and without SEI, parameter sets and filler, as the service's encoder hands them) and
// AAC frame with its time.
#ifndef BENCH_PRIVATE_ROAD_FLV_CLIP_H_
#define BENCH_PRIVATE_ROAD_FLV_CLIP_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/media/base/media_types.h"

namespace bench {

struct ClipUnit {
  bool video = false;
  bool key_frame = false;
  int64_t time_ms = 0;
  // Video: the picture's NAL units; audio: one raw AAC frame.
  std::vector<scoped_refptr<media::Buffer>> pieces;
};

struct FlvClip {
  media::VideoHeader video_header;
  media::AudioHeader audio_header;
  std::vector<ClipUnit> units;  // In file order (by time).

  // The units of the first `seconds`.
  size_t CountWithin(double seconds) const;
};

// Reads `path`; nullopt with the reason in `error` when it is not an FLV stream of H.264 (AVC
// packets with 4-byte lengths) and AAC with both sequence headers.
std::optional<FlvClip> LoadFlvClip(const std::string& path, std::string* error);

// Makes the benchmark's clip at `path` with ffmpeg unless it is there already: `seconds` of
// 1280x720 at 30 pictures/s (testsrc2, libx264 "veryfast", no B-frames, a key picture every
// 2 s, 2372 kbit/s) and a 44.1 kHz stereo tone (AAC, 128 kbit/s): 2.5 Mbit/s in all.
bool MakeClip(const std::string& path, int seconds, int width, int height, std::string* error);

}  // namespace bench

#endif  // BENCH_PRIVATE_ROAD_FLV_CLIP_H_

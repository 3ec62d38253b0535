// Reads and writes ADTS, the framing ffmpeg's "adts" muxer puts around raw AAC frames: the
// publish adapter takes raw frames, and an outside decoder reads them back only in a framing.
#ifndef TESTING_PUBLISH_ROAD_ADTS_FRAMES_H_
#define TESTING_PUBLISH_ROAD_ADTS_FRAMES_H_

#include <cstdint>
#include <optional>
#include <vector>

namespace sorvetil::publish_road {

using Bytes = std::vector<uint8_t>;

struct AdtsStream {
  int audio_object_type = 0;  // 2 for AAC-LC
  int sampling_index = 0;     // the MPEG-4 sampling frequency index (4 is 44100 Hz)
  int channels = 0;           // the channel configuration
  std::vector<Bytes> frames;  // raw AAC frames, headers removed
};

// The frames of an ADTS stream. nullopt for a broken header, a frame running past the end, a
// header with more than one raw data block, or a stream whose headers change their format.
std::optional<AdtsStream> ReadAdts(const Bytes& stream);

// One ADTS frame (MPEG-4, no CRC, buffer fullness "variable") around `payload`; empty when the
// payload does not fit the 13-bit frame length or a field is out of range.
Bytes WrapInAdts(const Bytes& payload, int audio_object_type, int sampling_index, int channels);

// Hz for a sampling frequency index, 0 for an index without a rate.
int SampleRateOfIndex(int sampling_index);

}  // namespace sorvetil::publish_road

#endif  // TESTING_PUBLISH_ROAD_ADTS_FRAMES_H_

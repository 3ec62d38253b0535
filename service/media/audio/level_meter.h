// The loudness of one microphone packet for the page's volume meter, 0.0 to 1.0: every fourth
// sample position contributes the larger of its sample and the next one, times 8 (saturated
// at 65535), to a set of distinct values; the level is the mean of the 16 largest over full
// scale. 16-bit packets are read as signed samples (full scale 32767), packets of any other
// width byte by byte as unsigned 8-bit values (full scale 127).
#ifndef SERVICE_MEDIA_AUDIO_LEVEL_METER_H_
#define SERVICE_MEDIA_AUDIO_LEVEL_METER_H_

#include <cstddef>
#include <cstdint>

namespace media {

inline constexpr size_t kLevelPeakCount = 16;

// 0.0 when no value was collected (silence, an empty packet).
double MeasurePacketLevel(const uint8_t* data, size_t bytes, int bits_per_sample);

}  // namespace media

#endif  // SERVICE_MEDIA_AUDIO_LEVEL_METER_H_

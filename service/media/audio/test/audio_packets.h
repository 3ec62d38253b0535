// Audio formats and packets for the audio processor's tests.
#ifndef SERVICE_MEDIA_AUDIO_TEST_AUDIO_PACKETS_H_
#define SERVICE_MEDIA_AUDIO_TEST_AUDIO_PACKETS_H_

#include <cstdint>
#include <cstring>
#include <vector>

#include "service/media/base/audio_parameters.h"
#include "service/media/base/buffer.h"
#include "service/media/base/channel_layout.h"
#include "service/media/base/media_types.h"

namespace media::test {

// The last argument is a hundredth of the rate, 10 ms of sound: 480 at 48000. Counts above 8 take
// the discrete layout instead of a guessed one.
inline AudioParameters AudioFormat(int channels, int32_t rate, int32_t bits = 16) {
  AudioParameters format;
  format.Reset(channels <= 8 ? GuessChannelLayout(channels) : CHANNEL_LAYOUT_DISCRETE, channels,
               rate, bits, rate / 100);
  return format;
}

inline AudioCaptureData PacketOfBytes(const std::vector<uint8_t>& bytes,
                                      int64_t timestamp = 0) {
  AudioCaptureData packet;
  packet.data = Buffer::CopyFrom(bytes.data(), static_cast<uint32_t>(bytes.size()));
  packet.timestamp = timestamp;
  packet.level = 0.5;  // What capture passed; the processor replaces it.
  return packet;
}

inline AudioCaptureData Packet(const std::vector<int16_t>& samples, int64_t timestamp = 0) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
  return PacketOfBytes(bytes, timestamp);
}

// A null buffer or null data gives no samples, and an odd last byte is dropped: 5 bytes give 2
// samples. Copying instead of casting the pointer puts no demand on the buffer's alignment.
inline std::vector<int16_t> Samples(const scoped_refptr<Buffer>& buffer) {
  std::vector<int16_t> samples(buffer && buffer->data() ? buffer->size() / 2 : 0);
  if (!samples.empty()) std::memcpy(samples.data(), buffer->data(), samples.size() * 2);
  return samples;
}

// Keeps the odd last byte that Samples would drop.
inline std::vector<uint8_t> Bytes(const scoped_refptr<Buffer>& buffer) {
  if (!buffer || !buffer->data()) return {};
  return std::vector<uint8_t>(buffer->data(), buffer->data() + buffer->size());
}

}  // namespace media::test

#endif  // SERVICE_MEDIA_AUDIO_TEST_AUDIO_PACKETS_H_

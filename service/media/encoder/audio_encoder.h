// Turns the processed microphone PCM into raw AAC frames. The factory chooses the
// implementation by the publishing road: the engine library's encoder for the RTP road, the
// service's own AAC encoder otherwise. Encoders are made, used and destroyed on the encode
// thread.
#ifndef SERVICE_MEDIA_ENCODER_AUDIO_ENCODER_H_
#define SERVICE_MEDIA_ENCODER_AUDIO_ENCODER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "base/memory/ref_counted.h"
#include "service/media/base/buffer.h"
#include "service/media/base/media_types.h"
#include "service/media/encoder/audio_encoder_settings.h"

namespace media {

// Raw AAC frames, one buffer each, in the encoder's order.
using AacFrames = std::vector<scoped_refptr<Buffer>>;

class AudioEncoder {
 public:
  // AudioEncoderWebrtcAACImpl when the local profile's protocol is the RTP road, otherwise
  // AudioEncoderImpl.
  static std::unique_ptr<AudioEncoder> Create();
  // The same for a protocol value of the local profile's kind.
  static std::unique_ptr<AudioEncoder> CreateFor(int32_t protocol);

  virtual ~AudioEncoder() = default;

  // Opens the encoder; `header` (may be null) receives the AudioSpecificConfig.
  virtual bool Initialize(const AudioEncoderSettings& settings, AudioHeader* header) = 0;
  // The RTP road's entry: interleaved PCM with its time in milliseconds since the first unit.
  virtual AacFrames EncodeFrame(const scoped_refptr<Buffer>& pcm, int64_t timestamp_ms);
  // The service's own road's entry: the frames this packet completed, possibly none.
  virtual AacFrames Encode(const scoped_refptr<Buffer>& pcm) = 0;
  virtual void SetSsrc(uint32_t ssrc);
};

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_AUDIO_ENCODER_H_

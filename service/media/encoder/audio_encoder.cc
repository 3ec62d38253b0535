/*
 * Chooses an encoder by one comparison: kProtocolRtp gives AudioEncoderWebrtcAACImpl, and every
 * other value, unknown ones included, gives AudioEncoderImpl. The base versions of EncodeFrame and
 * SetSsrc do nothing, so callers may use them on an encoder that doesn't override them.
 */
#include "service/media/encoder/audio_encoder.h"

#include "service/media/base/local_profile.h"
#include "service/media/base/publish_protocol.h"
#include "service/media/encoder/audio_encoder_impl.h"
#include "service/media/encoder/audio_encoder_webrtc_aac_impl.h"

namespace media {

// static
std::unique_ptr<AudioEncoder> AudioEncoder::Create() {
  return CreateFor(LocalProfile::GetInstance()->GetProtocol());
}

// static
std::unique_ptr<AudioEncoder> AudioEncoder::CreateFor(int32_t protocol) {
  if (protocol == kProtocolRtp)
    return std::make_unique<AudioEncoderWebrtcAACImpl>();
  return std::make_unique<AudioEncoderImpl>();
}

AacFrames AudioEncoder::EncodeFrame(const scoped_refptr<Buffer>& /*pcm*/,
                                    int64_t /*timestamp_ms*/) {
  return AacFrames();
}

void AudioEncoder::SetSsrc(uint32_t /*ssrc*/) {}

}  // namespace media

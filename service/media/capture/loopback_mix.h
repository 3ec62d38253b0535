// How the router mixes speaker loopback audio into the microphone audio: sample by sample,
// 16-bit signed, with the sum pulled back toward the range by the product of the two, so two
// loud signals do not wrap.
#ifndef SERVICE_MEDIA_CAPTURE_LOOPBACK_MIX_H_
#define SERVICE_MEDIA_CAPTURE_LOOPBACK_MIX_H_

#include <cstddef>
#include <cstdint>

namespace media {

// a + b + a*b/32767 when both are negative, a + b - a*b/32767 otherwise, truncated toward zero
// and held to the 16-bit range.
int16_t MixLoopbackSample(int16_t microphone, int16_t loopback);

// Mixes `loopback` into the first `samples` 16-bit samples of `microphone`, in place. The
// samples are read and written byte-wise, so neither buffer needs any alignment.
void MixLoopbackInto(uint8_t* microphone, const uint8_t* loopback, size_t samples);

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_LOOPBACK_MIX_H_

// The volume stage's sample loops, one per sample format, mode and channel count 1 to 8 (the
// channel count is a template argument, so every loop is specialised for it). Sample i of an
// interleaved buffer uses the multiplier of channel i mod channels; multipliers are fixed
// point with 256 as unity. Integer kernels multiply in 64 bits and saturate, so a gain of any
// size gives full scale instead of wrapping.
#ifndef SERVICE_MEDIA_AUDIO_VOLUME_KERNELS_H_
#define SERVICE_MEDIA_AUDIO_VOLUME_KERNELS_H_

#include <cstddef>
#include <cstdint>

namespace media {

inline constexpr int kMaxVolumeChannels = 8;

// s' = sat16(s * m / 256).
using PlainKernel16 = void (*)(int16_t* samples, size_t frames, const int32_t* multipliers);
// t = s * m / 256; s' = sat16(t * factor / 2048), factor being trunc(f * 2048).
using NormalizeKernel16 = void (*)(int16_t* samples, size_t frames, const int32_t* multipliers,
                                   int64_t factor);
// s' = clamp(m * s / 256, -1, 1).
using PlainKernelFloat = void (*)(float* samples, size_t frames, const int32_t* multipliers);
// s' = clamp(m * (f * s) / 256, -1, 1).
using NormalizeKernelFloat = void (*)(float* samples, size_t frames, const int32_t* multipliers,
                                      float factor);

// The kernel for `channels` (1 to kMaxVolumeChannels).
PlainKernel16 GetPlainKernel16(int channels);
NormalizeKernel16 GetNormalizeKernel16(int channels);
PlainKernelFloat GetPlainKernelFloat(int channels);
NormalizeKernelFloat GetNormalizeKernelFloat(int channels);

}  // namespace media

#endif  // SERVICE_MEDIA_AUDIO_VOLUME_KERNELS_H_

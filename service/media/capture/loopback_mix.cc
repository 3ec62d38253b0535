/*
 * Mixes two 16-bit signals in double arithmetic and writes the result over the microphone's
 * samples.
 */
#include "service/media/capture/loopback_mix.h"

#include <algorithm>
#include <cstring>

namespace media {

namespace {

constexpr double kFullScale = 32767.0;  // 2^15 - 1

}  // namespace

int16_t MixLoopbackSample(int16_t microphone, int16_t loopback) {
  const double a = microphone;
  const double b = loopback;
  const double product = a * b / kFullScale;
  // Two negatives have a positive product, so it is added to pull the sum toward zero. For 20000
  // and 20000 the result is 40000 - 12207.4 = 27792.6, returned as 27792.
  const double mixed = (a < 0 && b < 0) ? a + b + product : a + b - product;
  // The formula stays within -32768 .. 32767 for every pair; the clamp keeps that certain.
  return static_cast<int16_t>(std::clamp(mixed, -32768.0, 32767.0));
}

void MixLoopbackInto(uint8_t* microphone, const uint8_t* loopback, size_t samples) {
  for (size_t i = 0; i < samples; ++i) {
    int16_t a = 0;
    int16_t b = 0;
    std::memcpy(&a, microphone + i * 2, 2);
    std::memcpy(&b, loopback + i * 2, 2);
    const int16_t mixed = MixLoopbackSample(a, b);
    std::memcpy(microphone + i * 2, &mixed, 2);
  }
}

}  // namespace media

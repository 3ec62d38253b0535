#include "service/media/encoder_statistics.h"

namespace media {

void EncoderStatistics::Publish(int32_t frame_rate, float bit_rate, double psnr) {
  frame_rate_.store(frame_rate, std::memory_order_relaxed);
  bit_rate_.store(bit_rate, std::memory_order_relaxed);
  psnr_.store(psnr, std::memory_order_relaxed);
  // Published last, so a reader that sees an encoder sees its figures.
  has_encoder_.store(true, std::memory_order_release);
}

void EncoderStatistics::Clear() { has_encoder_.store(false, std::memory_order_release); }

}  // namespace media

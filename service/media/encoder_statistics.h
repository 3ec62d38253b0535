// What the encode thread publishes of its current video encoder for the main thread, which
// reads the figures for the status reports and the PSNR report while the encode thread may be
// replacing or destroying the encoder. Every figure is an atomic of its own: a read during a
// replacement may mix the figures of the old and the new encoder, never tear one.
#ifndef SERVICE_MEDIA_ENCODER_STATISTICS_H_
#define SERVICE_MEDIA_ENCODER_STATISTICS_H_

#include <atomic>
#include <cstdint>

namespace media {

class EncoderStatistics {
 public:
  EncoderStatistics() = default;
  EncoderStatistics(const EncoderStatistics&) = delete;
  EncoderStatistics& operator=(const EncoderStatistics&) = delete;

  // Encode thread: a video encoder exists with these figures (after each picture too).
  void Publish(int32_t frame_rate, float bit_rate, double psnr);
  // Encode thread: the video encoder is gone.
  void Clear();

  // Any thread.
  bool has_encoder() const { return has_encoder_.load(std::memory_order_acquire); }
  int32_t frame_rate() const { return frame_rate_.load(std::memory_order_relaxed); }
  float bit_rate() const { return bit_rate_.load(std::memory_order_relaxed); }
  double psnr() const { return psnr_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> has_encoder_{false};
  std::atomic<int32_t> frame_rate_{0};
  std::atomic<float> bit_rate_{0.0f};
  std::atomic<double> psnr_{0.0};
};

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_STATISTICS_H_

// A video encoder that is held back on each picture by what its user gives it (a gate a test
// opens, or a cost a benchmark pays), and answers with a one-unit picture that carries the
// input's counter: as a slow encoder behaves, without an encoder's work.
#ifndef SERVICE_MEDIA_ENCODER_TEST_HELD_VIDEO_ENCODER_H_
#define SERVICE_MEDIA_ENCODER_TEST_HELD_VIDEO_ENCODER_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "service/media/encoder/video_encoder.h"

namespace media {
namespace test {

// Closed, a gate holds every thread that passes it until it opens; it counts who came.
class PictureGate {
 public:
  void Close() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = false;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void Pass() {
    arrivals_.fetch_add(1);
    std::unique_lock<std::mutex> hold(mutex_);
    opened_.wait(hold, [this] { return open_; });
  }
  int arrivals() const { return arrivals_.load(); }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = true;  // Guarded by mutex_.
  std::atomic<int> arrivals_{0};
};

class HeldVideoEncoder final : public VideoEncoder {
 public:
  explicit HeldVideoEncoder(std::function<void()> hold) : hold_(std::move(hold)) {}

  bool Initialize(const VideoEncoderSettings& /*settings*/, VideoHeader* header) override {
    if (header) {
      const uint8_t sps[] = {0x67, 0x42, 0x00, 0x1E};
      const uint8_t pps[] = {0x68, 0xCE, 0x3C, 0x80};
      header->sps = Buffer::CopyFrom(sps, sizeof(sps));
      header->pps = Buffer::CopyFrom(pps, sizeof(pps));
    }
    return true;
  }
  bool Reinitialize(const VideoEncoderSettings& /*settings*/) override { return true; }
  VideoEncodeData Encode(const scoped_refptr<Buffer>& picture) override {
    return Held(picture);
  }
  VideoEncodeData EncodeFrame(const scoped_refptr<Buffer>& picture,
                              int64_t /*timestamp_ms*/) override {
    return Held(picture);
  }
  double GetPSNR() const override { return 0.0; }
  int32_t GetFrameRate() const override { return 25; }
  float GetBitrate() const override { return 600.0f; }

 private:
  VideoEncodeData Held(const scoped_refptr<Buffer>& /*picture*/) {
    if (hold_)
      hold_();
    VideoEncodeData data;
    const uint8_t slice[] = {0x65, 0x88};
    data.units.push_back(Buffer::CopyFrom(slice, sizeof(slice)));
    data.key_frame = true;
    data.pts = inputs_++;
    return data;
  }

  const std::function<void()> hold_;
  int64_t inputs_ = 0;
};

}  // namespace test
}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_TEST_HELD_VIDEO_ENCODER_H_

// The H.264 encoder of the RTP road, inside the outside engine library: one codec made from
// the codec-parameters text, one library call per picture, whose output is handed on whole (one
// buffer in Annex B form). It measures the frame rate and bit rate it produces over windows of
// five seconds, and keeps the library's frame-rate controller informed of the publishing
// side's estimate.
//
// Encoding runs on the encode thread; the measured rates may be read from the main thread.
#ifndef SERVICE_MEDIA_ENCODER_VIDEO_ENCODER_WEBRTC_H264_IMPL_H_
#define SERVICE_MEDIA_ENCODER_VIDEO_ENCODER_WEBRTC_H264_IMPL_H_

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/files/file_path.h"
#include "base/threading/thread_checker.h"
#include "base/time/tick_clock.h"
#include "service/media/encoder/cindral_library.h"
#include "service/media/encoder/video_encoder.h"

namespace media {

class VideoEncoderWebrtcH264Impl : public VideoEncoder {
 public:
  // Loads the library beside the program; the statistics windows run on the real clock.
  VideoEncoderWebrtcH264Impl();
  // Loads `library`; `clock` (not owned, outliving the encoder) times the windows.
  VideoEncoderWebrtcH264Impl(const base::FilePath& library, const base::TickClock* clock);
  ~VideoEncoderWebrtcH264Impl() override;
  VideoEncoderWebrtcH264Impl(const VideoEncoderWebrtcH264Impl&) = delete;
  VideoEncoderWebrtcH264Impl& operator=(const VideoEncoderWebrtcH264Impl&) = delete;

  // VideoEncoder:
  bool Initialize(const VideoEncoderSettings& settings, VideoHeader* header) override;
  bool Reinitialize(const VideoEncoderSettings& settings) override;
  VideoEncodeData EncodeFrame(const scoped_refptr<Buffer>& picture,
                              int64_t timestamp_ms) override;
  VideoEncodeData Encode(const scoped_refptr<Buffer>& picture) override;
  double GetPSNR() const override;
  void SetSsrc(uint32_t ssrc) override;
  void UpdateTargetRates(int32_t bit_rate, int32_t fraction_lost, int32_t rtt,
                         int32_t reserved) override;
  int32_t GetFrameRate() const override;
  float GetBitrate() const override;

  uint32_t ssrc() const { return ssrc_; }

 private:
  static constexpr int64_t kWindowMs = 5000;

  void DeleteCodec();
  void CountPicture(int bytes);

  CindralLibrary library_;
  const base::TickClock* const clock_;
  CdrtcCodecHandle codec_ = nullptr;
  // Never smaller than the capacity announced to the library.
  std::vector<uint8_t> output_area_;
  uint8_t* output_ = nullptr;
  int capacity_ = 0;
  int picture_bytes_ = 0;
  VideoEncoderSettings settings_;
  CdrtcFpsHandle fps_controller_ = nullptr;
  uint32_t ssrc_ = 0;

  // The current window: its start (set at the first picture) and what it counted so far.
  bool window_started_ = false;
  base::TimeTicks window_start_;
  int64_t window_pictures_ = 0;
  int64_t window_bytes_ = 0;
  // The rates of the last finished window, read from any thread.
  std::atomic<int32_t> frame_rate_{15};
  std::atomic<float> bit_rate_{800.0f};

  base::ThreadChecker thread_checker_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_VIDEO_ENCODER_WEBRTC_H264_IMPL_H_

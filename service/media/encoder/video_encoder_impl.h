// The H.264 encoder of the service's own publishing road, on x264 (x264_params.h gives its
// parameter set). One copy per picture into the buffer x264 reads; with no lookahead and no
// B-frames every picture comes out as soon as x264's thread pipeline is full (threads - 1
// pictures late).
//
// Encoding runs on the encode thread; GetPSNR may be read from the main thread, so the PSNR
// figures are guarded by psnr_lock_.
#ifndef SERVICE_MEDIA_ENCODER_VIDEO_ENCODER_IMPL_H_
#define SERVICE_MEDIA_ENCODER_VIDEO_ENCODER_IMPL_H_

#include <cstdint>
#include <deque>
#include <mutex>

#include "base/threading/thread_checker.h"
#include "service/media/encoder/video_encoder.h"
#include "service/media/encoder/x264_api.h"

namespace media {

class VideoEncoderImpl : public VideoEncoder {
 public:
  explicit VideoEncoderImpl(const X264Api& x264 = X264Api::Library());
  ~VideoEncoderImpl() override;
  VideoEncoderImpl(const VideoEncoderImpl&) = delete;
  VideoEncoderImpl& operator=(const VideoEncoderImpl&) = delete;

  // VideoEncoder:
  bool Initialize(const VideoEncoderSettings& settings, VideoHeader* header) override;
  bool Reinitialize(const VideoEncoderSettings& settings) override;
  VideoEncodeData Encode(const scoped_refptr<Buffer>& buffer) override;
  double GetPSNR() const override;
  // Makes the next picture given a key picture, unless a key picture is on its way already:
  // one given that x264 still holds, or the next itself (x264's first, or one due by the
  // key interval).
  void RequestKeyPicture() override;
  int32_t GetFrameRate() const override;
  float GetBitrate() const override;

  // The parameter set x264 was last opened with.
  const x264_param_t& params() const { return param_; }

 private:
  // Opens x264 with param_; reports and logs a failure.
  bool Open();
  // Drains what x264 still holds and closes it.
  void Close();
  // A newly opened x264 makes its next picture a key one of itself.
  void ForgetKeyInputs();
  bool NextInputIsKey() const;

  const X264Api& x264_;
  x264_t* encoder_ = nullptr;
  x264_param_t param_;
  // Planes point into input_buffer_; its pts counts the pictures given to x264, from 0.
  x264_picture_t picture_;
  scoped_refptr<Buffer> input_buffer_;
  // The next picture given goes in as an IDR picture.
  bool key_picture_requested_ = false;
  // x264 makes a key picture of its first picture, of one asked for, and of one a whole key
  // interval after the last: the pts of the last such input (-1 before the first) and of
  // those given that have not come out yet. A request while one is on its way, or when the
  // next picture is due to be one, makes no second key picture.
  int64_t last_key_input_ = -1;
  std::deque<int64_t> key_inputs_held_;
  // The picture size and frame rate of Initialize, which the input buffer was made for.
  VideoEncoderSettings opened_;

  mutable std::mutex psnr_lock_;
  double psnr_sum_ = 0.0;      // guarded by psnr_lock_
  int32_t encoded_count_ = 0;  // guarded by psnr_lock_

  base::ThreadChecker thread_checker_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_VIDEO_ENCODER_IMPL_H_

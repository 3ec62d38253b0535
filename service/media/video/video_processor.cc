/*
 * Fixes the sizes once, when a processor is built, then takes pictures through the gate,
 * conversion, optional deinterlacing, scaling and the logo. ApplyCaptureFormat derives the even
 * capture size and the output size and fills the optional stages, which SetWatermark and
 * ProcessFrame then use without checking them. A stage that yields no picture ends the frame in
 * Drop, which counts it; the gate's refusals return the same empty result uncounted.
 */
#include "service/media/video/video_processor.h"

#include <algorithm>
#include <limits>

#include "base/logging.h"

namespace media {

namespace {

// Rounds down to an even number between 0 and the largest even int32_t: 641 gives 640, and -1
// gives 0.
int32_t EvenDown(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value - (value & 1), 0,
                                                  std::numeric_limits<int32_t>::max() - 1));
}

}  // namespace

VideoProcessor::VideoProcessor(const MediaParams& params,
                               const VideoCaptureParams& capture_format, LocalProfile* profile)
    : configured_width_(params.width),
      configured_height_(params.height),
      logo_switch_(profile->IsLogoEnabled()) {
  LOG(INFO) << "switchlogo_:" << (logo_switch_ ? 1 : 0);
  if (params.deinterlace) {
    deinterlacer_ =
        std::make_unique<YadifDeinterlacer>(params.deinterlace_mode, params.deinterlace_parity);
  }
  // Comes after the deinterlacer is made, because this call hands it the picture size.
  ApplyCaptureFormat(capture_format, profile->IsVertical());
}

VideoProcessor::~VideoProcessor() = default;

void VideoProcessor::ApplyCaptureFormat(const VideoCaptureParams& frame_format, bool portrait) {
  DCHECK(frame_format.IsValid());
  valid_ = frame_format.IsValid();
  capture_format_ = frame_format;
  chopped_width_ = capture_format_.width & 1;
  chopped_height_ = capture_format_.height & 1;
  capture_format_.width = std::max(capture_format_.width - chopped_width_, 0);
  capture_format_.height = std::max(capture_format_.height - chopped_height_, 0);
  output_format_ = capture_format_;
  original_dimensions_ = gfx::Size(capture_format_.width, capture_format_.height);
  DCHECK(original_dimensions_.width() > 0);

  const int32_t width = EvenDown(std::min(capture_format_.width, capture_format_.limit_width));
  // Only the configured size's ratio counts; without one the capture keeps its own.
  const bool configured = configured_width_ > 0 && configured_height_ > 0;
  // Kept in 64 bits so that the product of two 32-bit sizes below cannot overflow. A 1280x720
  // capture limited to 640, with 640x480 configured, gives a height of 480 * 640 / 640 = 480.
  const int64_t ratio_width = configured ? configured_width_ : original_dimensions_.width();
  const int64_t ratio_height = configured ? configured_height_ : original_dimensions_.height();
  int32_t height = ratio_width > 0 ? EvenDown(ratio_height * width / ratio_width) : 0;
  // A height no picture can have (the configured ratio may be anything) makes no pictures.
  if (height >= VideoCaptureParams::kMaxDimension) height = 0;
  if (portrait) logo_switch_ = false;
  output_format_.width = width;
  output_format_.height = height;

  const gfx::Size output(width, height);
  if (deinterlacer_) deinterlacer_->SetSize(original_dimensions_);
  gate_.emplace(FrameIntervalGate::MinimumIntervalFor(output_format_.frame_rate));
  converter_.emplace(capture_format_.pixel_format, original_dimensions_, chopped_width_,
                     chopped_height_);
  scaler_.emplace(original_dimensions_, output);
  overlay_.emplace(output);
}

void VideoProcessor::SetWatermark(const content::LogoParams* logos) { overlay_->SetLogos(logos); }

VideoCaptureData VideoProcessor::Drop() {
  ++dropped_pictures_;
  return VideoCaptureData{Buffer::CreateEmpty(), 0};
}

VideoCaptureData VideoProcessor::ProcessFrame(const VideoCaptureData& capture) {
  if (!valid_) return Drop();
  // The gate comes before the conversion, so a picture that arrives too early costs no pixel work.
  if (!gate_->Pass(capture.timestamp)) return VideoCaptureData{Buffer::CreateEmpty(), 0};
  if (!capture.data) return Drop();
  scoped_refptr<Buffer> picture = converter_->Convert(*capture.data);
  if (!picture) {
    // Logged for the first failure only. The message adds the chopped column back to give the
    // camera's own width, such as 641 for an even 640.
    if (!reported_short_) {
      reported_short_ = true;
      LOG(WARNING) << "Capture: a picture of " << capture.data->size()
                   << " bytes did not convert (format " << capture_format_.pixel_format << ", "
                   << capture_format_.width + chopped_width_ << "x" << capture_format_.height
                   << " needs " << CaptureConverter::RequiredBytes(
                                       capture_format_.pixel_format,
                                       capture_format_.width + chopped_width_,
                                       capture_format_.height)
                   << "); such pictures are dropped";
    }
    return Drop();
  }
  // May give null, which skips the scaler and is counted below. From the third picture on it gives
  // the previous picture, yet the result carries the current one's time stamp.
  if (deinterlacer_) picture = deinterlacer_->Process(picture);
  if (picture) picture = scaler_->Scale(picture);
  if (!picture) return Drop();
  if (logo_switch_) overlay_->Draw(picture);
  return VideoCaptureData{picture, capture.timestamp};
}

}  // namespace media

// Turns every camera picture into an I420 picture of the output size before it goes to the
// preview and the encoders: a frame-interval gate, conversion to I420 (cut to even sides),
// optional YADIF deinterlacing, a centred crop and bilinear scale to the output size, and the
// logo overlay. The capture router makes one processor per camera format report and calls it
// on its thread.
//
// Output size: the width is the capture's (made even), at most the format's width limit, and
// the height follows the configured size's aspect ratio (the capture's when the configured
// size has no side); both even. A picture that cannot be made (too short for its format, not
// converted, not deinterlaced or scaled, a zero output size, an invalid capture format) is
// dropped and counted, so every picture that goes on is exactly one output picture.
#ifndef SERVICE_MEDIA_VIDEO_VIDEO_PROCESSOR_H_
#define SERVICE_MEDIA_VIDEO_VIDEO_PROCESSOR_H_

#include <cstdint>
#include <memory>
#include <optional>

#include "service/content/logo_params.h"
#include "service/media/base/local_profile.h"
#include "service/media/base/media_params.h"
#include "service/media/base/media_types.h"
#include "service/media/base/size.h"
#include "service/media/base/video_capture_params.h"
#include "service/media/video/capture_converter.h"
#include "service/media/video/crop_scaler.h"
#include "service/media/video/frame_interval_gate.h"
#include "service/media/video/logo_overlay.h"
#include "service/media/video/yadif_deinterlacer.h"

namespace media {

class VideoProcessor {
 public:
  // Reads the logo switch and the portrait flag from `profile` (the process's local profile
  // unless a test gives another).
  VideoProcessor(const MediaParams& params, const VideoCaptureParams& capture_format,
                 LocalProfile* profile = LocalProfile::GetInstance());
  ~VideoProcessor();
  VideoProcessor(const VideoProcessor&) = delete;
  VideoProcessor& operator=(const VideoProcessor&) = delete;

  // The capture format with the output size.
  VideoCaptureParams GetOutputFormat() const { return output_format_; }

  // The frame's logo sets (not kept: the logos are scaled into the overlay); null for none.
  void SetWatermark(const content::LogoParams* logos);

  // The processed picture with the input's time stamp, or an empty buffer with time stamp 0
  // when the picture was dropped (by the gate, or because it could not be made).
  VideoCaptureData ProcessFrame(const VideoCaptureData& capture);

  // Pictures dropped because they could not be made (the gate's drops are not counted).
  int64_t dropped_pictures() const { return dropped_pictures_; }
  bool logo_enabled() const { return logo_switch_; }
  const LogoOverlay& overlay() const { return *overlay_; }
  const CropScaler& scaler() const { return *scaler_; }
  int chopped_width() const { return chopped_width_; }
  int chopped_height() const { return chopped_height_; }

 private:
  // Sets the even capture size, the chop flags, the output size and the gate's interval.
  void ApplyCaptureFormat(const VideoCaptureParams& frame_format, bool portrait);
  VideoCaptureData Drop();

  std::unique_ptr<YadifDeinterlacer> deinterlacer_;
  const int32_t configured_width_;
  const int32_t configured_height_;
  VideoCaptureParams capture_format_;  // With even sides.
  VideoCaptureParams output_format_;
  gfx::Size original_dimensions_;  // The even capture size.
  int chopped_width_ = 0;
  int chopped_height_ = 0;
  bool valid_ = false;
  bool logo_switch_;
  bool reported_short_ = false;
  int64_t dropped_pictures_ = 0;
  // Made for the capture format.
  std::optional<FrameIntervalGate> gate_;
  std::optional<CaptureConverter> converter_;
  std::optional<CropScaler> scaler_;
  std::optional<LogoOverlay> overlay_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_VIDEO_VIDEO_PROCESSOR_H_

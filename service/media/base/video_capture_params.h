// A camera format: what the start of capture asks for and what the device delivers.
// Copied by value; a default-constructed one is all zero.
#ifndef SERVICE_MEDIA_BASE_VIDEO_CAPTURE_PARAMS_H_
#define SERVICE_MEDIA_BASE_VIDEO_CAPTURE_PARAMS_H_

#include <cstdint>

namespace media {

// The numbers of pixel_format; fixed, since formats are compared and logged by number.
enum VideoPixelFormat : int32_t {
  PIXEL_FORMAT_UNKNOWN = 0,
  PIXEL_FORMAT_I420 = 1,
  PIXEL_FORMAT_YUY2 = 2,
  PIXEL_FORMAT_UYVY = 3,
  PIXEL_FORMAT_RGB24 = 4,
  PIXEL_FORMAT_ARGB = 5,
  PIXEL_FORMAT_MJPEG = 6,
  PIXEL_FORMAT_NV21 = 7,
  PIXEL_FORMAT_YV12 = 8,
  PIXEL_FORMAT_MAX = PIXEL_FORMAT_YV12,
};

class VideoCaptureParams {
 public:
  static constexpr int32_t kMaxDimension = 32767;  // Exclusive.
  static constexpr uint32_t kMaxArea = (1u << 28) - 1;  // 268435455 pixels, inclusive.
  static constexpr int32_t kMaxFrameRate = 999;

  VideoCaptureParams() = default;
  VideoCaptureParams(int32_t width, int32_t height, int32_t frame_rate, int32_t pixel_format,
                     int32_t limit_width = 0)
      : width(width),
        height(height),
        frame_rate(frame_rate),
        pixel_format(pixel_format),
        limit_width(limit_width) {}

  // Both sides 1 to 32766 with at most 268435455 pixels, 1 to 999 frames per second and a
  // pixel format of the list above. limit_width is not part of the format.
  bool IsValid() const;

  int32_t width = 0;
  int32_t height = 0;
  int32_t frame_rate = 0;  // Frames per second.
  int32_t pixel_format = PIXEL_FORMAT_UNKNOWN;
  // The profile's "limit_video_width", carried through with the format.
  int32_t limit_width = 0;
};

}  // namespace media

#endif  // SERVICE_MEDIA_BASE_VIDEO_CAPTURE_PARAMS_H_

#include "service/media/base/video_capture_params.h"

namespace media {

bool VideoCaptureParams::IsValid() const {
  // Negative sides are refused outright: their product, read as an unsigned area, can look
  // like a small picture (-1 x -1 is one pixel) while every size computed from them is wrong.
  if (width < 0 || height < 0) return false;
  if (width >= kMaxDimension || height >= kMaxDimension) return false;
  // Sides below 32767 keep the product within 32 bits.
  const uint32_t area = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  if (area < 1 || area > kMaxArea) return false;
  if (frame_rate < 1 || frame_rate > kMaxFrameRate) return false;
  return pixel_format >= PIXEL_FORMAT_UNKNOWN && pixel_format <= PIXEL_FORMAT_MAX;
}

}  // namespace media

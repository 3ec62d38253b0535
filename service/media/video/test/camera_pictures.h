// Camera pictures for the video processor's tests, made by the synthetic camera's own scene
// and writers (platform/dshow) in every pixel format the processor converts; NV21 and YV12,
// which the camera does not offer, are made from the same scene with libyuv.
#ifndef SERVICE_MEDIA_VIDEO_TEST_CAMERA_PICTURES_H_
#define SERVICE_MEDIA_VIDEO_TEST_CAMERA_PICTURES_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "libyuv/convert_from.h"
#include "platform/dshow/picture_writer.h"
#include "platform/dshow/test_pattern.h"
#include "service/media/base/video_capture_params.h"

namespace media::test {

// The scene as a packed I420 picture (chroma planes (w + 1) / 2 by (h + 1) / 2).
inline std::vector<uint8_t> SceneI420(int width, int height, int64_t frame = 0,
                                      const std::optional<dshow::RegionScript>& face = {},
                                      bool interlaced = false) {
  const dshow::TestPattern pattern(width, height, face);
  // Rounding up gives an odd last column or row its own chroma sample: 5x3 has 3x2 chroma planes
  // and 15 + 2 x 6 = 27 bytes in all.
  const int chroma_width = (width + 1) / 2, chroma_height = (height + 1) / 2;
  std::vector<uint8_t> scene(static_cast<size_t>(width) * height +
                             2 * static_cast<size_t>(chroma_width) * chroma_height);
  uint8_t* y = scene.data();
  uint8_t* u = y + static_cast<size_t>(width) * height;
  uint8_t* v = u + static_cast<size_t>(chroma_width) * chroma_height;
  // Paints straight into the vector. Strides equal to the plane widths leave no padding, which is
  // what makes the picture packed.
  pattern.Paint(frame, interlaced, {y, width, u, chroma_width, v, chroma_width});
  return scene;
}

// The scene in the camera's bytes for `pixel_format` (RGB layouts bottom-up, as bitmaps).
inline std::vector<uint8_t> CameraPicture(int32_t pixel_format, int width, int height,
                                          int64_t frame = 0,
                                          const std::optional<dshow::RegionScript>& face = {}) {
  // The interlaced argument keeps its default, so these pictures are progressive.
  std::vector<uint8_t> scene = SceneI420(width, height, frame, face);
  const int chroma_width = (width + 1) / 2, chroma_height = (height + 1) / 2;
  uint8_t* y = scene.data();
  uint8_t* u = y + static_cast<size_t>(width) * height;
  uint8_t* v = u + static_cast<size_t>(chroma_width) * chroma_height;
  const dshow::I420Planes planes{y, width, u, chroma_width, v, chroma_width};
  // Stays kNone for the formats that return from the switch; the cases that break out set it for
  // the writer below.
  dshow::PictureLayout layout = dshow::PictureLayout::kNone;
  switch (pixel_format) {
    case PIXEL_FORMAT_I420:
      return scene;
    case PIXEL_FORMAT_YV12: {
      std::vector<uint8_t> yv12 = scene;
      const size_t luma = static_cast<size_t>(width) * height;
      const size_t chroma = static_cast<size_t>(chroma_width) * chroma_height;
      // YV12 stores V before U. For 4x2 the luma takes bytes 0 to 7, so V moves from 10 to 8 and U
      // from 8 to 10. Reading from the untouched scene keeps one copy from overwriting the other's
      // source.
      std::copy(scene.begin() + luma + chroma, scene.end(), yv12.begin() + luma);
      std::copy(scene.begin() + luma, scene.begin() + luma + chroma,
                yv12.begin() + luma + chroma);
      return yv12;
    }
    case PIXEL_FORMAT_NV21: {
      std::vector<uint8_t> nv21(static_cast<size_t>(width) * height +
                                2 * static_cast<size_t>(chroma_width) * chroma_height);
      // One plane of V, U pairs follows the luma. Its stride is 2 x chroma_width, which for an odd
      // width exceeds the luma's: 5 pixels give 6 bytes.
      uint8_t* vu = nv21.data() + static_cast<size_t>(width) * height;
      libyuv::I420ToNV21(y, width, u, chroma_width, v, chroma_width, nv21.data(), width, vu,
                         2 * chroma_width, width, height);
      return nv21;
    }
    case PIXEL_FORMAT_YUY2:
      layout = dshow::PictureLayout::kYuy2;
      break;
    case PIXEL_FORMAT_UYVY:
      layout = dshow::PictureLayout::kUyvy;
      break;
    case PIXEL_FORMAT_RGB24:
      layout = dshow::PictureLayout::kRgb24;
      break;
    case PIXEL_FORMAT_ARGB:
      layout = dshow::PictureLayout::kArgb32;
      break;
    case PIXEL_FORMAT_MJPEG:
      layout = dshow::PictureLayout::kMjpeg;
      break;
    default:
      // An empty vector marks an unsupported format, and a failed write below gives the same
      // result, so a caller can test empty() for both.
      return {};
  }
  dshow::PictureWriter writer(layout, width, height, true);
  // Sized for the largest result the writer may produce, because the real length is known only
  // after writing.
  std::vector<uint8_t> picture(writer.MaxBytes());
  size_t written = 0;
  if (!writer.Write(planes, picture.data(), picture.size(), &written)) return {};
  // Trims the buffer to the bytes written. If the writer succeeds but reports 0, the full
  // MaxBytes() length is kept.
  picture.resize(written ? written : picture.size());
  return picture;
}

}  // namespace media::test

#endif  // SERVICE_MEDIA_VIDEO_TEST_CAMERA_PICTURES_H_

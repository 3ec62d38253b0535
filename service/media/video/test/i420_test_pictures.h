// Packed I420 pictures for the renderer's tests: flat colours whose converted pixel is known,
// and the descriptor a player hands over for a picture.
#ifndef SERVICE_MEDIA_VIDEO_TEST_I420_TEST_PICTURES_H_
#define SERVICE_MEDIA_VIDEO_TEST_I420_TEST_PICTURES_H_

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "libyuv/convert_argb.h"
#include "service/media/render_callback.h"

namespace media::test {

// A packed picture (Y stride width, U and V stride width / 2) of one colour.
inline std::vector<uint8_t> FlatI420(int width, int height, uint8_t y, uint8_t u, uint8_t v) {
  const size_t area = static_cast<size_t>(width) * height;
  std::vector<uint8_t> picture(area * 3 / 2);
  std::memset(picture.data(), y, area);
  std::memset(picture.data() + area, u, area / 4);
  std::memset(picture.data() + area * 5 / 4, v, area / 4);
  return picture;
}

// B, G, R of that colour as libyuv converts it.
inline std::array<uint8_t, 3> ConvertedColour(uint8_t y, uint8_t u, uint8_t v) {
  const uint8_t ys[4] = {y, y, y, y};
  std::array<uint8_t, 12> rgb = {};
  libyuv::I420ToRGB24(ys, 2, &u, 1, &v, 1, rgb.data(), 6, 2, 2);
  return {rgb[0], rgb[1], rgb[2]};
}

// How a player describes a packed picture.
inline RenderPictureDesc DescribePacked(const std::vector<uint8_t>& picture, int width,
                                        int height) {
  const size_t area = static_cast<size_t>(width) * height;
  RenderPictureDesc desc;
  desc.y = picture.data();
  desc.u = picture.data() + area;
  desc.v = picture.data() + area * 5 / 4;
  desc.y_stride = width;
  desc.u_stride = width / 2;
  desc.v_stride = width / 2;
  desc.width = width;
  desc.height = height;
  desc.byte_count = static_cast<uint32_t>(area * 3 / 2);
  return desc;
}

}  // namespace media::test

#endif  // SERVICE_MEDIA_VIDEO_TEST_I420_TEST_PICTURES_H_

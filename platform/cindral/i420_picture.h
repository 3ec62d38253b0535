// A decoded picture as the raw-video callback hands it out: three tightly packed I420 planes,
// Y of width x height bytes, U and V of ((width + 1) / 2) x ((height + 1) / 2) bytes each.
#ifndef PLATFORM_CINDRAL_I420_PICTURE_H_
#define PLATFORM_CINDRAL_I420_PICTURE_H_

#include <cstdint>
#include <vector>

namespace cindral {

struct I420Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> y;
  std::vector<uint8_t> u;
  std::vector<uint8_t> v;

  int chroma_width() const { return (width + 1) / 2; }
  int chroma_height() const { return (height + 1) / 2; }
};

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_I420_PICTURE_H_

/*
 * Accepts or refuses a player's picture by comparing its descriptor's fields alone, never reading
 * a plane.
 */
#include "service/media/video/played_picture_check.h"

namespace media {

bool IsUsablePlayedPicture(const RenderPictureDesc& picture) {
  if (picture.y == nullptr || picture.u == nullptr || picture.v == nullptr) return false;
  if (picture.width <= 0 || picture.height <= 0 || picture.width > kMaxPlayedPictureSide ||
      picture.height > kMaxPlayedPictureSide)
    return false;
  // An odd width rounds up, so 639 needs 320; the limit above keeps the + 1 from overflowing.
  const int32_t chroma_width = (picture.width + 1) / 2;
  return picture.y_stride >= picture.width && picture.u_stride >= chroma_width &&
         picture.v_stride >= chroma_width;
}

}  // namespace media

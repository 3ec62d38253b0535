// What the renderer takes from a player: a picture descriptor with three planes, strides at
// least as wide as their planes, and sides of 1 to 4096 pixels. Anything else is ignored, so
// no copy reads past a plane a player describes wrongly.
#ifndef SERVICE_MEDIA_VIDEO_PLAYED_PICTURE_CHECK_H_
#define SERVICE_MEDIA_VIDEO_PLAYED_PICTURE_CHECK_H_

#include <cstdint>

#include "service/media/render_callback.h"

namespace media {

inline constexpr int32_t kMaxPlayedPictureSide = 4096;

bool IsUsablePlayedPicture(const RenderPictureDesc& picture);

}  // namespace media

#endif  // SERVICE_MEDIA_VIDEO_PLAYED_PICTURE_CHECK_H_

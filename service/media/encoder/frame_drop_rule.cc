#include "service/media/encoder/frame_drop_rule.h"

namespace media {

bool FrameDropRule::Pass(bool key_frame, int32_t level) {
  if (key_frame) {
    ++key_frame_count_;
    current_level_ = level;
  }
  const int32_t l = current_level_;
  if (l > kDropAllAbove)
    return false;
  // A negative level drops nothing either.
  if (l <= 0)
    return true;
  return key_frame_count_ % l != 0 || key_frame;
}

}  // namespace media

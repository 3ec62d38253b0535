// The private road's frame-drop rule: the quality controller's drop level is taken over at
// each key frame. With level L from 1 to 90 every L-th group of pictures (counted by key
// frames) is cut to its key frame; above 90 no video passes; 0 passes everything.
#ifndef SERVICE_MEDIA_ENCODER_FRAME_DROP_RULE_H_
#define SERVICE_MEDIA_ENCODER_FRAME_DROP_RULE_H_

#include <cstdint>

namespace media {

class FrameDropRule {
 public:
  static constexpr int32_t kDropAllAbove = 90;

  // Whether an encoded picture passes; `level` is the drop level asked for now.
  bool Pass(bool key_frame, int32_t level);

  int64_t key_frame_count() const { return key_frame_count_; }

 private:
  int64_t key_frame_count_ = 0;  // Key frames seen, never reset.
  int32_t current_level_ = 0;    // The level taken over at the last key frame.
};

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_FRAME_DROP_RULE_H_

/*
 * Judges each packet against the previous number of its medium, then stores it.
 */
#include "engine/sessions/upload/send_sequence_check.h"

namespace ostrel {

SendSequenceCheck::Result SendSequenceCheck::Check(int payload_type, uint16_t sequence) {
  std::lock_guard<std::mutex> lock(mutex_);
  Result result;
  result.last_video = last_video_;
  result.last_audio = last_audio_;
  int* last = payload_type == 96 ? &last_video_ : &last_audio_;
  // The int subtraction does not wrap: a late 11 after 12 gives -1, a gap, and moves the last
  // number back.
  const int step = (*last < 0 || sequence == 0 || *last == 0xffff) ? 1 : sequence - *last;
  *last = sequence;
  result.gap = step != 1;
  return result;
}

}  // namespace ostrel

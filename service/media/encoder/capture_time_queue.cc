/*
 * Numbers each input as it arrives and later looks its capture time up by that number, so answers
 * may come in any order.
 */
#include "service/media/encoder/capture_time_queue.h"

namespace media {

void CaptureTimeQueue::Push(int64_t capture_time) {
  held_.emplace_back(next_counter_++, capture_time);
  // Counters keep running past a dropped entry, so its pts later finds nothing.
  if (held_.size() > kMaxHeld)
    held_.pop_front();
}

int64_t CaptureTimeQueue::Take(int64_t pts, int64_t fallback) {
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (it->first == pts) {
      const int64_t time = it->second;
      held_.erase(it);
      return time;
    }
  }
  return fallback;
}

void CaptureTimeQueue::Clear() {
  held_.clear();
  next_counter_ = 0;
}

}  // namespace media

// The capture times of the pictures an encoder holds back. x264 (with threads, look-ahead or
// B-frames) returns a picture several inputs after it was given, and not always in input
// order; its output carries the input's counter as pts, and the queue gives back the capture
// time of that very input, so the picture keeps its own time instead of a later picture's.
#ifndef SERVICE_MEDIA_ENCODER_CAPTURE_TIME_QUEUE_H_
#define SERVICE_MEDIA_ENCODER_CAPTURE_TIME_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

namespace media {

class CaptureTimeQueue {
 public:
  // Bounds the queue when an encoder never answers for its inputs.
  static constexpr size_t kMaxHeld = 512;

  // One input given to the encoder: its counter is the number of inputs before it.
  void Push(int64_t capture_time);
  // The capture time of the input counted `pts`, which is forgotten. `fallback` when the
  // queue holds no such input.
  int64_t Take(int64_t pts, int64_t fallback);
  void Clear();

  size_t held() const { return held_.size(); }

 private:
  int64_t next_counter_ = 0;
  // (counter, capture time) in input order; the oldest go first when the bound is reached.
  std::deque<std::pair<int64_t, int64_t>> held_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_CAPTURE_TIME_QUEUE_H_

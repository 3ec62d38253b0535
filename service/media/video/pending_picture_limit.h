// How many captured pictures may wait for the render thread at once. A picture that finds the
// limit reached is dropped and counted, so a composition that falls behind costs pictures,
// not memory.
#ifndef SERVICE_MEDIA_VIDEO_PENDING_PICTURE_LIMIT_H_
#define SERVICE_MEDIA_VIDEO_PENDING_PICTURE_LIMIT_H_

#include <atomic>
#include <cstdint>

namespace media {

class PendingPictureLimit {
 public:
  explicit PendingPictureLimit(int32_t limit);
  PendingPictureLimit(const PendingPictureLimit&) = delete;
  PendingPictureLimit& operator=(const PendingPictureLimit&) = delete;

  // Any thread. True when the picture may wait (it is counted as waiting until Release);
  // false when it is dropped.
  bool TryAcquire();
  // When a waiting picture leaves the queue, composed or not.
  void Release();

  int32_t waiting() const { return waiting_.load(std::memory_order_relaxed); }
  // The most that ever waited at once.
  int32_t peak() const { return peak_.load(std::memory_order_relaxed); }
  uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  const int32_t limit_;
  std::atomic<int32_t> waiting_{0};
  std::atomic<int32_t> peak_{0};
  std::atomic<uint64_t> dropped_{0};
};

}  // namespace media

#endif  // SERVICE_MEDIA_VIDEO_PENDING_PICTURE_LIMIT_H_

/*
 * Admits pictures up to a limit without a lock; each successful TryAcquire must be paired with one
 * Release.
 */
#include "service/media/video/pending_picture_limit.h"

namespace media {

PendingPictureLimit::PendingPictureLimit(int32_t limit) : limit_(limit) {}

bool PendingPictureLimit::TryAcquire() {
  int32_t waiting = waiting_.load(std::memory_order_relaxed);
  do {
    if (waiting >= limit_) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
  } while (!waiting_.compare_exchange_weak(waiting, waiting + 1, std::memory_order_acq_rel));
  int32_t peak = peak_.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once another thread has stored an equal or
  // higher one.
  while (waiting + 1 > peak &&
         !peak_.compare_exchange_weak(peak, waiting + 1, std::memory_order_relaxed)) {
  }
  return true;
}

void PendingPictureLimit::Release() { waiting_.fetch_sub(1, std::memory_order_acq_rel); }

}  // namespace media

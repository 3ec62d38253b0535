/*
 * Limits pictures in flight with a lock-free counter: each TryAdd that returns true must be
 * matched by one Taken.
 */
#include "service/media/capture/picture_backlog.h"

#include "base/logging.h"

namespace media {

bool PictureBacklog::TryAdd() {
  int waiting = waiting_.load(std::memory_order_relaxed);
  do {
    if (waiting >= kMaxWaiting) {
      const int64_t dropped = dropped_.fetch_add(1, std::memory_order_relaxed) + 1;
      // A power of two shares no bit with its predecessor: 8 & 7 is 0, but 6 & 5 is 4.
      if ((dropped & (dropped - 1)) == 0)
        LOG(INFO) << "Main thread behind: " << dropped << " camera pictures dropped";
      return false;
    }
  } while (!waiting_.compare_exchange_weak(waiting, waiting + 1, std::memory_order_relaxed));
  return true;
}

void PictureBacklog::Taken() { waiting_.fetch_sub(1, std::memory_order_relaxed); }

}  // namespace media

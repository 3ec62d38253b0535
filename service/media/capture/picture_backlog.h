// The camera's pictures on their way to the main thread: the capture start-up posts every
// picture there, where the dispatch router takes it. A main thread that falls behind (a slow
// or loaded machine, a long task) would otherwise gather pictures for as long as it stays
// behind, and everything else it runs (the status timer, the plug-in's commands, the preview)
// would wait behind them. So at most a few pictures wait: while the limit is reached the
// camera's thread drops its newest picture, counts it and logs the count at every power of
// two. Audio is not held back here: its packets are small, and a gap in them would be heard.
//
// Shared by the camera's streaming thread, which posts, and the posted tasks, which may run
// after the start-up is gone; the counters are atomics.
#ifndef SERVICE_MEDIA_CAPTURE_PICTURE_BACKLOG_H_
#define SERVICE_MEDIA_CAPTURE_PICTURE_BACKLOG_H_

#include <atomic>
#include <cstdint>

#include "base/memory/ref_counted.h"

namespace media {

class PictureBacklog : public base::RefCountedThreadSafe<PictureBacklog> {
 public:
  // A quarter of a second and more at the cameras' usual rates.
  static constexpr int kMaxWaiting = 8;

  PictureBacklog() = default;
  PictureBacklog(const PictureBacklog&) = delete;
  PictureBacklog& operator=(const PictureBacklog&) = delete;

  // On the camera's thread: true when one more picture may be posted (it then counts as
  // waiting); false when it is dropped.
  bool TryAdd();
  // On the main thread, as a posted picture is taken.
  void Taken();

  int waiting() const { return waiting_.load(std::memory_order_relaxed); }
  int64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  friend class base::RefCountedThreadSafe<PictureBacklog>;
  ~PictureBacklog() = default;

  std::atomic<int> waiting_{0};
  std::atomic<int64_t> dropped_{0};
};

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_PICTURE_BACKLOG_H_

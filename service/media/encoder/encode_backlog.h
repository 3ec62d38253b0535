// The work waiting for the encode thread, in the order it was given: the capture's pictures
// and audio packets with the control tasks between them (encoder set-up, settings, the end of
// a capture). An encoder that falls behind (a slow machine, a large picture, a stall) would
// otherwise let the wait, and the memory the waiting pictures hold, grow without end. So the
// wait is bounded: pictures are dropped oldest first once the waiting ones span more than a
// few hundred milliseconds of capture time; audio, whose gaps are heard, only past a much
// larger bound. Control tasks are never dropped. Every drop is counted.
//
// Any thread adds; the encode thread takes. Guarded by `lock_`.
#ifndef SERVICE_MEDIA_ENCODER_ENCODE_BACKLOG_H_
#define SERVICE_MEDIA_ENCODER_ENCODE_BACKLOG_H_

#include <cstddef>
#include <cstdint>
#include <deque>

#include "base/callback.h"
#include "base/synchronization/lock.h"
#include "base/time/time.h"

namespace media {

class EncodeBacklog {
 public:
  enum class Kind { kControl, kPicture, kAudio };

  struct Limits {
    // Capture time spanned by the waiting pictures (or audio packets) before the oldest goes,
    // and a count for sources whose times cannot be trusted.
    base::TimeDelta picture_span = base::TimeDelta::FromMilliseconds(300);
    size_t max_pictures = 32;
    base::TimeDelta audio_span = base::TimeDelta::FromSeconds(5);
    size_t max_audio_packets = 1000;
  };

  struct Dropped {
    int64_t pictures = 0;
    int64_t audio_packets = 0;
  };

  EncodeBacklog() : EncodeBacklog(Limits()) {}
  explicit EncodeBacklog(const Limits& limits) : limits_(limits) {}
  EncodeBacklog(const EncodeBacklog&) = delete;
  EncodeBacklog& operator=(const EncodeBacklog&) = delete;

  // Adds `task` behind everything waiting; `capture_time_us` places a picture or audio packet
  // on the capture clock. True when the taker has to be woken: the backlog was empty and no
  // Take has seen it since.
  bool Add(Kind kind, int64_t capture_time_us, const base::Closure& task);
  // The oldest task, or a null one when nothing waits (the next Add then wakes the taker).
  base::Closure Take();
  // Everything waiting is forgotten; counts stay.
  void Clear();

  size_t waiting_pictures() const;
  size_t waiting_audio_packets() const;
  // Dropped since the last call (the counts start again), and since construction.
  Dropped TakeDropped();
  Dropped dropped_in_all() const;

 private:
  struct Entry {
    Kind kind;
    int64_t capture_time_us;
    base::Closure task;
  };

  // Drops the oldest entries of `kind` while those waiting break the span or the count.
  void Bound(Kind kind, int64_t newest_us, base::TimeDelta span, size_t max_count,
             size_t* waiting, int64_t* dropped, int64_t* dropped_in_all);

  const Limits limits_;
  mutable base::Lock lock_;
  std::deque<Entry> entries_;       // Guarded by lock_; in the order given.
  size_t pictures_ = 0;             // Guarded by lock_; of entries_.
  size_t audio_packets_ = 0;        // Guarded by lock_; of entries_.
  bool taker_awake_ = false;        // Guarded by lock_.
  Dropped dropped_;                 // Guarded by lock_.
  Dropped dropped_in_all_;          // Guarded by lock_.
};

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_ENCODE_BACKLOG_H_

/*
 * Keeps tasks of all kinds in one queue under one lock, so their order holds across kinds, while
 * the bounds are applied per kind. Add puts a task at the back, trims its own kind and says
 * whether the taker needs waking; Take hands out the front until it finds nothing. The counts of
 * waiting pictures and audio packets have to follow each change to the queue, as the bounds rely
 * on them.
 */
#include "service/media/encoder/encode_backlog.h"

#include <algorithm>

#include "base/logging.h"

namespace media {

namespace {

// Logged when the count of a kind's drops reaches a power of two, so that a long stall is
// reported without a line per picture.
bool IsPowerOfTwo(int64_t count) { return count > 0 && (count & (count - 1)) == 0; }

}  // namespace

bool EncodeBacklog::Add(Kind kind, int64_t capture_time_us, const base::Closure& task) {
  base::AutoLock hold(lock_);
  entries_.push_back(Entry{kind, capture_time_us, task});
  if (kind == Kind::kPicture) {
    ++pictures_;
    Bound(kind, capture_time_us, limits_.picture_span, limits_.max_pictures, &pictures_,
          &dropped_.pictures, &dropped_in_all_.pictures);
  } else if (kind == Kind::kAudio) {
    ++audio_packets_;
    Bound(kind, capture_time_us, limits_.audio_span, limits_.max_audio_packets,
          &audio_packets_, &dropped_.audio_packets, &dropped_in_all_.audio_packets);
  }
  // The flag stays set from the first Add until a Take finds the queue empty or Clear is called,
  // so a burst asks for one wake-up.
  if (taker_awake_)
    return false;
  taker_awake_ = true;
  return true;
}

// With a span of 300 ms and pictures at 0, 100, 200 and 300 ms waiting, one at 400 ms drops the
// picture at 0; the one at 100 is exactly 300 ms old and stays.
void EncodeBacklog::Bound(Kind kind, int64_t newest_us, base::TimeDelta span, size_t max_count,
                          size_t* waiting, int64_t* dropped, int64_t* dropped_in_all) {
  lock_.AssertAcquired();
  // The newest entry itself always stays: it is the one the encoder should see next.
  while (*waiting > 1) {
    // Found without a check for the end: more than one entry of this kind waits, by the count.
    // Other kinds in front are stepped over and keep their place.
    auto oldest = std::find_if(entries_.begin(), entries_.end(),
                               [kind](const Entry& entry) { return entry.kind == kind; });
    const bool too_long = newest_us - oldest->capture_time_us > span.InMicroseconds();
    if (!too_long && *waiting <= max_count)
      return;
    entries_.erase(oldest);
    --*waiting;
    ++*dropped;
    ++*dropped_in_all;
    if (IsPowerOfTwo(*dropped_in_all)) {
      LOG(INFO) << "Encoder behind: " << *dropped_in_all
                << (kind == Kind::kPicture ? " pictures" : " audio packets")
                << " dropped in all, the oldest first, past "
                << span.InMilliseconds() << " ms or " << max_count << " waiting";
    }
  }
}

base::Closure EncodeBacklog::Take() {
  base::AutoLock hold(lock_);
  if (entries_.empty()) {
    // Cleared under the same lock that saw the queue empty, so no Add can fall in between and go
    // without a wake-up.
    taker_awake_ = false;
    return base::Closure();
  }
  Entry entry = std::move(entries_.front());
  entries_.pop_front();
  if (entry.kind == Kind::kPicture)
    --pictures_;
  else if (entry.kind == Kind::kAudio)
    --audio_packets_;
  // The caller runs the task after the lock is released, so a long encode does not hold up Add.
  return entry.task;
}

void EncodeBacklog::Clear() {
  base::AutoLock hold(lock_);
  entries_.clear();
  pictures_ = 0;
  audio_packets_ = 0;
  // The next Add asks for a wake-up again, even if a taker is still running.
  taker_awake_ = false;
}

size_t EncodeBacklog::waiting_pictures() const {
  base::AutoLock hold(lock_);
  return pictures_;
}

size_t EncodeBacklog::waiting_audio_packets() const {
  base::AutoLock hold(lock_);
  return audio_packets_;
}

EncodeBacklog::Dropped EncodeBacklog::TakeDropped() {
  base::AutoLock hold(lock_);
  const Dropped taken = dropped_;
  dropped_ = Dropped();
  return taken;
}

EncodeBacklog::Dropped EncodeBacklog::dropped_in_all() const {
  base::AutoLock hold(lock_);
  return dropped_in_all_;
}

}  // namespace media

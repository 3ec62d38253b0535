// The speaker loopback packets that wait to be mixed into microphone packets, already in the
// microphone's format, oldest first. It stays short: after each mix at most five remain.
#ifndef SERVICE_MEDIA_CAPTURE_LOOPBACK_QUEUE_H_
#define SERVICE_MEDIA_CAPTURE_LOOPBACK_QUEUE_H_

#include <cstddef>
#include <deque>

#include "base/memory/ref_counted.h"
#include "service/media/base/buffer.h"

namespace media {

class LoopbackQueue {
 public:
  static constexpr size_t kMaxKeptAfterMix = 5;
  static constexpr size_t kTrimmedWhenOver = 3;

  LoopbackQueue();
  ~LoopbackQueue();
  LoopbackQueue(const LoopbackQueue&) = delete;
  LoopbackQueue& operator=(const LoopbackQueue&) = delete;

  void Push(scoped_refptr<Buffer> packet);
  // The oldest packet, taken out for one mix (null when none waits); when more than five
  // remain afterwards, the three oldest of them go too.
  scoped_refptr<Buffer> TakeForMix();
  void Clear();

  // Null when none waits.
  const Buffer* oldest() const { return packets_.empty() ? nullptr : packets_.front().get(); }
  bool empty() const { return packets_.empty(); }
  size_t size() const { return packets_.size(); }

 private:
  std::deque<scoped_refptr<Buffer>> packets_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_LOOPBACK_QUEUE_H_

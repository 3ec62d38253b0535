// Storage for the buffers of one picture size that a stage makes for every picture (the camera
// copy, the converted and the scaled picture, the finished preview picture). A buffer's
// storage comes back here when its last reference goes, on whichever thread that is, and the
// next Take hands it out again. So a live's pictures cost the allocator nothing after the first
// few, their memory neither grows after a burst nor waits in some thread's allocator arena, and
// no thread touches fresh pages for them.
//
// At most `max_idle` buffers wait here; more coming back go to the allocator, so a burst that
// had many pictures on their way at once leaves no more than that behind. Asked for another
// size, the pool lets the waiting buffers of the old one go.
//
// Any thread may take and give back: the idle list is guarded by the pool's lock. Buffers hold
// a reference to their pool, which lives until the last of them is gone.
#ifndef SERVICE_MEDIA_VIDEO_PICTURE_BUFFER_POOL_H_
#define SERVICE_MEDIA_VIDEO_PICTURE_BUFFER_POOL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/memory/ref_counted.h"
#include "base/synchronization/lock.h"
#include "service/media/base/buffer.h"

namespace media {

class PictureBufferPool : public base::RefCountedThreadSafe<PictureBufferPool> {
 public:
  explicit PictureBufferPool(size_t max_idle);
  PictureBufferPool(const PictureBufferPool&) = delete;
  PictureBufferPool& operator=(const PictureBufferPool&) = delete;

  // `size` bytes, contents undefined; empty for a size of 0 or when memory runs out.
  scoped_refptr<Buffer> Take(uint32_t size);
  // A copy of `size` bytes at `data`; empty for a size of 0.
  scoped_refptr<Buffer> CopyFrom(const uint8_t* data, uint32_t size);

  size_t idle() const;
  // Buffers handed out that were not taken from the idle ones.
  uint64_t made() const;

 private:
  friend class base::RefCountedThreadSafe<PictureBufferPool>;
  class PooledBuffer;

  ~PictureBufferPool();
  // From a buffer whose last reference went.
  void GiveBack(uint8_t* storage, uint32_t size);

  const size_t max_idle_;
  mutable base::Lock lock_;
  uint32_t idle_size_ = 0;             // Guarded by lock_.
  std::vector<uint8_t*> idle_;         // Guarded by lock_; each of idle_size_ bytes.
  uint64_t made_ = 0;                  // Guarded by lock_.
};

}  // namespace media

#endif  // SERVICE_MEDIA_VIDEO_PICTURE_BUFFER_POOL_H_

/*
 * Recycles malloc blocks of one size at a time. Take wraps a block in a buffer whose destructor
 * returns it through GiveBack, to be kept or freed. Each such buffer holds a reference to the
 * pool, so the pool outlives the blocks in use. The lock covers only the bookkeeping; malloc and
 * free run outside it.
 */
#include "service/media/video/picture_buffer_pool.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace media {

class PictureBufferPool::PooledBuffer final : public Buffer {
 public:
  PooledBuffer(scoped_refptr<PictureBufferPool> pool, uint8_t* storage, uint32_t size)
      : Buffer(storage, size), pool_(std::move(pool)) {}

 private:
  ~PooledBuffer() override {
    if (data()) pool_->GiveBack(data(), size());
  }

  const scoped_refptr<PictureBufferPool> pool_;
};

PictureBufferPool::PictureBufferPool(size_t max_idle) : max_idle_(max_idle) {
  idle_.reserve(max_idle_);
}

PictureBufferPool::~PictureBufferPool() {
  for (uint8_t* storage : idle_) std::free(storage);
}

scoped_refptr<Buffer> PictureBufferPool::Take(uint32_t size) {
  if (size == 0) return Buffer::CreateEmpty();
  uint8_t* storage = nullptr;
  std::vector<uint8_t*> other_size;
  {
    base::AutoLock hold(lock_);
    // A new size retires all idle blocks. Blocks of the old size still in use no longer match when
    // they return, so GiveBack frees them.
    if (size != idle_size_) {
      other_size.swap(idle_);
      idle_size_ = size;
    }
    if (!idle_.empty()) {
      storage = idle_.back();
      idle_.pop_back();
    } else {
      ++made_;
    }
  }
  for (uint8_t* old : other_size) std::free(old);
  if (!storage) storage = static_cast<uint8_t*>(std::malloc(size));
  if (!storage) return Buffer::CreateEmpty();
  return make_scoped_refptr<Buffer>(new PooledBuffer(this, storage, size));
}

scoped_refptr<Buffer> PictureBufferPool::CopyFrom(const uint8_t* data, uint32_t size) {
  if (!data) return Buffer::CreateEmpty();
  scoped_refptr<Buffer> copy = Take(size);
  // The data is null here when the size was 0 or malloc failed; the caller then gets the empty
  // buffer.
  if (copy->data()) std::memcpy(copy->data(), data, size);
  return copy;
}

void PictureBufferPool::GiveBack(uint8_t* storage, uint32_t size) {
  {
    base::AutoLock hold(lock_);
    if (size == idle_size_ && idle_.size() < max_idle_) {
      idle_.push_back(storage);
      return;
    }
  }
  std::free(storage);
}

size_t PictureBufferPool::idle() const {
  base::AutoLock hold(lock_);
  return idle_.size();
}

uint64_t PictureBufferPool::made() const {
  base::AutoLock hold(lock_);
  return made_;
}

}  // namespace media

#include "service/base_additions/growable_buffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/logging.h"

namespace base {

GrowableBuffer::GrowableBuffer() { Reserve(kInitialCapacity); }

GrowableBuffer::~GrowableBuffer() { std::free(data_); }

bool GrowableBuffer::Reserve(uint32_t capacity) {
  if (capacity == 0) {
    // realloc(p, 0) may or may not free; say it plainly.
    std::free(data_);
    data_ = nullptr;
  } else {
    void* block = std::realloc(data_, capacity);
    if (!block) return false;
    data_ = static_cast<uint8_t*>(block);
  }
  capacity_ = capacity;
  if (position_ > capacity_) position_ = capacity_;
  if (size_ > capacity_) size_ = capacity_;
  return true;
}

uint32_t GrowableBuffer::Append(const void* bytes, uint32_t length) {
  if (length == 0) return 0;
  DCHECK(bytes != nullptr);
  if (!bytes) return 0;
  // The end is counted in 32 bits; one that wraps would make the block shorter than the copy.
  DCHECK(length <= std::numeric_limits<uint32_t>::max() - position_)
      << "append of " << length << " bytes at " << position_;
  if (length > std::numeric_limits<uint32_t>::max() - position_) return 0;
  const uint32_t end = position_ + length;
  if (end != capacity_ && !Reserve(end)) return 0;
  std::memcpy(data_ + position_, bytes, length);
  position_ = end;
  if (position_ > size_) size_ = position_;
  return length;
}

}  // namespace base

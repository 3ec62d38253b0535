#include "service/base_additions/scoped_buffer.h"

#include <cstdlib>

#include "base/logging.h"

namespace base {

ScopedBuffer::ScopedBuffer() = default;

ScopedBuffer::ScopedBuffer(uint32_t buffer_size) {
  DCHECK(buffer_size > 0);
  Reset(buffer_size);
}

ScopedBuffer::~ScopedBuffer() { Free(); }

void ScopedBuffer::Reset(uint32_t buffer_size) {
  Free();
  // malloc(0) may hand out a block that must not be touched; an empty buffer says so plainly.
  if (buffer_size == 0) return;
  data_ = static_cast<uint8_t*>(std::malloc(buffer_size));
  size_ = data_ ? buffer_size : 0;
}

void ScopedBuffer::Free() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace base

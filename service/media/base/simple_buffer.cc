/*
 * Gives the storage back through the release function that matches the aligned flag fixed at
 * construction, since mixing the two allocators is undefined.
 */
#include "service/media/base/simple_buffer.h"

#include <cstdlib>

#include "service/base_additions/aligned_memory.h"

namespace media {

SimpleBuffer::SimpleBuffer(uint8_t* data, uint32_t size, bool aligned)
    : Buffer(data, size), aligned_(aligned) {}

SimpleBuffer::~SimpleBuffer() {
  uint8_t* storage = data();
  if (!storage) return;
  if (aligned_)
    base::AlignedFree(storage);
  else
    std::free(storage);
}

}  // namespace media

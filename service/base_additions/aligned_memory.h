// Storage aligned for SIMD loads (the media buffers ask for 16 bytes). Release it with
// AlignedFree only.
#ifndef SERVICE_BASE_ADDITIONS_ALIGNED_MEMORY_H_
#define SERVICE_BASE_ADDITIONS_ALIGNED_MEMORY_H_

#include <cstddef>

namespace base {

// `alignment` is a power of two, at least the size of a pointer. Null when the memory is not
// there or the alignment is not one of those; a size of 0 gives null too.
void* AlignedAlloc(size_t size, size_t alignment);
void AlignedFree(void* block);

}  // namespace base

#endif  // SERVICE_BASE_ADDITIONS_ALIGNED_MEMORY_H_

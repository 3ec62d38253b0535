/*
 * Hands out posix_memalign blocks and takes them back through free; a zero size or a failed
 * allocation comes out as null.
 */
#include "service/base_additions/aligned_memory.h"

#include <stdlib.h>

#include "base/logging.h"

namespace base {

void* AlignedAlloc(size_t size, size_t alignment) {
  DCHECK(alignment >= sizeof(void*) && (alignment & (alignment - 1)) == 0)
      << "alignment " << alignment;
  if (size == 0) return nullptr;
  void* block = nullptr;
  if (::posix_memalign(&block, alignment, size) != 0) return nullptr;
  return block;
}

void AlignedFree(void* block) { ::free(block); }

}  // namespace base

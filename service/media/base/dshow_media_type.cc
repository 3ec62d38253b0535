#include "service/media/base/dshow_media_type.h"

#include <cstdlib>

void* CoTaskMemAlloc(std::size_t size) {
  // The system's allocator answers a zero size with a valid block; so does this one.
  return std::malloc(size ? size : 1);
}

void CoTaskMemFree(void* block) { std::free(block); }

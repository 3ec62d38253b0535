// The COM task allocator: what a COM call hands out with it (media types, format blocks,
// endpoint ids, mix formats) the receiver frees with CoTaskMemFree. Tests can make
// allocations fail, to show that a caller gives back what it took before the failure.
#ifndef PLATFORM_COM_TASK_MEMORY_H_
#define PLATFORM_COM_TASK_MEMORY_H_

#include <cstddef>

// Null when the allocation fails. A zero size gives a valid block, as on the system.
void* CoTaskMemAlloc(std::size_t size);
// CoTaskMemFree(nullptr) does nothing.
void CoTaskMemFree(void* block);

namespace com {

// Blocks handed out and not yet freed, in this process.
long TaskMemoryBlocksInUse();

// From now on, `successes` more allocations succeed and every later one fails, until the
// object goes. One at a time; allocations on every thread count.
class ScopedTaskMemoryFailure {
 public:
  explicit ScopedTaskMemoryFailure(long successes);
  ~ScopedTaskMemoryFailure();
  ScopedTaskMemoryFailure(const ScopedTaskMemoryFailure&) = delete;
  ScopedTaskMemoryFailure& operator=(const ScopedTaskMemoryFailure&) = delete;
};

}  // namespace com

#endif  // PLATFORM_COM_TASK_MEMORY_H_

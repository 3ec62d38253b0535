#include "base/lazy_instance.h"

#include "base/threading/platform_thread.h"

namespace base::internal {

bool NeedsLazyInstance(std::atomic<uintptr_t>* state) {
  uintptr_t expected = 0;
  if (state->compare_exchange_strong(expected, kLazyInstanceCreating, std::memory_order_acquire))
    return true;
  // Another thread is making it; construction is short, so waiting by yielding is enough.
  while (state->load(std::memory_order_acquire) == kLazyInstanceCreating)
    PlatformThread::YieldCurrentThread();
  return false;
}

void CompleteLazyInstance(std::atomic<uintptr_t>* state, uintptr_t instance,
                          void (*destructor)(void*), void* lazy_instance) {
  state->store(instance, std::memory_order_release);
  if (destructor) AtExitManager::RegisterCallback(destructor, lazy_instance);
}

}  // namespace base::internal

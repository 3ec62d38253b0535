// A process-wide object made on first use, safely when several threads ask at once, in storage
// that needs no static constructor:
//
//   base::LazyInstance<Registry>::Leaky g_registry = LAZY_INSTANCE_INITIALIZER;
//   g_registry.Get().Register(...);
//
// The default kind is destroyed by the AtExitManager (and made anew if asked for again); the
// Leaky kind is never destroyed, for objects that threads may still use while the process ends.
#ifndef BASE_LAZY_INSTANCE_H_
#define BASE_LAZY_INSTANCE_H_

#include <atomic>
#include <cstdint>
#include <new>

#include "base/at_exit.h"

namespace base {

template <typename Type>
struct DefaultLazyInstanceTraits {
  static constexpr bool kRegisterOnExit = true;
};

template <typename Type>
struct LeakyLazyInstanceTraits {
  static constexpr bool kRegisterOnExit = false;
};

namespace internal {

inline constexpr uintptr_t kLazyInstanceCreating = 1;

// True when the caller is to construct the instance; false once another thread has made it
// (the state then holds its address).
bool NeedsLazyInstance(std::atomic<uintptr_t>* state);
// Publishes the made instance and, when asked, has the at-exit manager destroy it.
void CompleteLazyInstance(std::atomic<uintptr_t>* state, uintptr_t instance,
                          void (*destructor)(void*), void* lazy_instance);

}  // namespace internal

template <typename Type, typename Traits = DefaultLazyInstanceTraits<Type>>
class LazyInstance {
 public:
  using Leaky = LazyInstance<Type, LeakyLazyInstanceTraits<Type>>;

  constexpr LazyInstance() = default;
  LazyInstance(const LazyInstance&) = delete;
  LazyInstance& operator=(const LazyInstance&) = delete;

  Type& Get() { return *Pointer(); }

  Type* Pointer() {
    uintptr_t value = state_.load(std::memory_order_acquire);
    if (value > internal::kLazyInstanceCreating) return reinterpret_cast<Type*>(value);
    if (internal::NeedsLazyInstance(&state_)) {
      Type* instance = new (storage_) Type();
      internal::CompleteLazyInstance(&state_, reinterpret_cast<uintptr_t>(instance),
                                     Traits::kRegisterOnExit ? &OnExit : nullptr, this);
    }
    return reinterpret_cast<Type*>(state_.load(std::memory_order_acquire));
  }

 private:
  static void OnExit(void* lazy_instance) {
    auto* self = static_cast<LazyInstance*>(lazy_instance);
    reinterpret_cast<Type*>(self->state_.load(std::memory_order_acquire))->~Type();
    self->state_.store(0, std::memory_order_release);
  }

  // 0: not made; kLazyInstanceCreating: being made; otherwise the instance's address.
  std::atomic<uintptr_t> state_{0};
  alignas(Type) unsigned char storage_[sizeof(Type)];
};

}  // namespace base

#define LAZY_INSTANCE_INITIALIZER \
  {}

#endif  // BASE_LAZY_INSTANCE_H_

// A reference-counted object that counts its destructions, for tests that must see when a task
// let go of what it carried.
#ifndef BASE_TEST_COUNTED_H_
#define BASE_TEST_COUNTED_H_

#include <atomic>

#include "base/memory/ref_counted.h"

namespace base {

class DestructionCounted : public RefCountedThreadSafe<DestructionCounted> {
 public:
  explicit DestructionCounted(std::atomic<int>* destroyed) : destroyed_(destroyed) {}
  void Touch() { touched_.fetch_add(1); }
  int touched() const { return touched_.load(); }

 private:
  friend class RefCountedThreadSafe<DestructionCounted>;
  ~DestructionCounted() { destroyed_->fetch_add(1); }

  std::atomic<int>* destroyed_;
  std::atomic<int> touched_{0};
};

}  // namespace base

#endif  // BASE_TEST_COUNTED_H_

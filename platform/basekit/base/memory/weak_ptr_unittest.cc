/*
 * Checks when weak pointers turn null and which thread may read them. The first two tests stay on
 * one thread and follow the validity flag that pointers share with their owner: invalidating marks
 * it false and drops the owner's reference, and the next request makes a new flag. The last test
 * hands a pointer to a worker before anything has read it, so the flag binds to the worker.
 */
#include "base/memory/weak_ptr.h"

#include <memory>

#include "base/bind.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/scoped_log_capture.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"

namespace base {
namespace {

struct Base {
  virtual ~Base() = default;
  int value = 0;
};
struct Derived : Base {};

class Launcher : public SupportsWeakPtr<Launcher> {
 public:
  void Invalidate() { InvalidateWeakPtrs(); }
};

TEST(WeakPtrTest, PointersTurnNullWhenInvalidatedOrTheOwnerGoes) {
  auto object = std::make_unique<Derived>();
  auto factory = std::make_unique<WeakPtrFactory<Derived>>(object.get());
  WeakPtr<Derived> weak = factory->GetWeakPtr();
  // The converted pointer copies the reference to the same flag, so one invalidation clears both.
  WeakPtr<Base> as_base = weak;
  EXPECT_EQ(as_base.get(), object.get());
  EXPECT_TRUE(factory->HasWeakPtrs());

  factory->InvalidateWeakPtrs();
  EXPECT_EQ(weak.get(), nullptr);
  EXPECT_EQ(as_base.get(), nullptr);
  // The two dead pointers still hold the old flag, but the owner has let go of it, so they no
  // longer count.
  EXPECT_FALSE(factory->HasWeakPtrs());

  // Pointers handed out after an invalidation are a new, valid generation.
  WeakPtr<Derived> fresh = factory->GetWeakPtr();
  EXPECT_EQ(fresh.get(), object.get());
  factory.reset();
  EXPECT_FALSE(fresh);
}

TEST(WeakPtrTest, SupportsWeakPtrHandsOutPointersToItself) {
  Launcher launcher;
  WeakPtr<Launcher> weak = launcher.AsWeakPtr();
  EXPECT_EQ(weak.get(), &launcher);
  launcher.Invalidate();
  EXPECT_EQ(weak.get(), nullptr);
  WeakPtr<Launcher> empty;
  EXPECT_FALSE(empty);
  weak = launcher.AsWeakPtr();
  weak.reset();
  EXPECT_FALSE(weak);
}

TEST(WeakPtrTest, PointerMovesToAnotherThreadAndIsReadThere) {
  // Made here, read only on the worker, invalidated on the worker: the pointer's thread is the
  // one that first reads it.
  auto object = std::make_unique<Base>();
  auto factory = std::make_unique<WeakPtrFactory<Base>>(object.get());
  WeakPtr<Base> weak = factory->GetWeakPtr();
  Thread worker("weak reader");
  ASSERT_TRUE(worker.Start());
  ScopedLogCapture capture;
  bool seen_before = false;
  bool seen_after = true;
  WaitableEvent done(false, false);
  worker.PostTask(FROM_HERE, Bind(
                                 [](WeakPtr<Base> pointer, WeakPtrFactory<Base>* owner,
                                    bool* before, bool* after, WaitableEvent* event) {
                                   *before = pointer.get() != nullptr;
                                   // Allowed here because the read above bound the flag to this
                                   // thread. It also empties the owner's reference, so destroying
                                   // the factory later on the main thread touches no flag bound to
                                   // the worker.
                                   owner->InvalidateWeakPtrs();
                                   *after = pointer.get() != nullptr;
                                   event->Signal();
                                 },
                                 weak, factory.get(), &seen_before, &seen_after, &done));
  done.Wait();
  worker.Stop();
  EXPECT_TRUE(seen_before);
  EXPECT_FALSE(seen_after);
  EXPECT_EQ(capture.lines().size(), 0u);
}

}  // namespace
}  // namespace base

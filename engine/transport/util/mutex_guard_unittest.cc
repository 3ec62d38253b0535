#include "engine/transport/util/mutex_guard.h"

#include <future>
#include <mutex>
#include <stdexcept>

#include "gtest/gtest.h"

namespace ostrel {
namespace {

// try_lock from the owning thread is undefined, so lock state is probed from another thread.
bool IsLockedElsewhere(std::mutex* mutex) {
  return std::async(std::launch::async, [mutex] {
           if (!mutex->try_lock()) return true;
           mutex->unlock();
           return false;
         }).get();
}

TEST(MutexGuardTest, UnlocksOnEveryWayOut) {
  std::mutex mutex;
  {
    mutex.lock();
    MutexGuard guard(&mutex);
    EXPECT_TRUE(IsLockedElsewhere(&mutex));
  }
  EXPECT_FALSE(IsLockedElsewhere(&mutex));

  try {
    mutex.lock();
    MutexGuard guard(&mutex);
    throw std::runtime_error("leave the block");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(IsLockedElsewhere(&mutex));
}

TEST(MutexGuardTest, ReleaseUnlocksOnceOnly) {
  std::mutex mutex;
  {
    mutex.lock();
    MutexGuard guard(&mutex);
    guard.Release();
    EXPECT_FALSE(IsLockedElsewhere(&mutex));
    // Locked again by its owner: the guard's destructor must leave it alone.
    mutex.lock();
  }
  EXPECT_TRUE(IsLockedElsewhere(&mutex));
  mutex.unlock();
}

TEST(MutexGuardTest, NullGuardsNothing) {
  MutexGuard guard(nullptr);
  guard.Release();
}

}  // namespace
}  // namespace ostrel

/*
 * Tries the lock from a second thread and checks that a failed ownership check is logged.
 */
#include "base/synchronization/lock.h"

#include <thread>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(LockTest, TryFailsWhileAnotherThreadHoldsIt) {
  Lock lock;
  {
    AutoLock hold(lock);
    lock.AssertAcquired();
    bool got = true;
    // Another thread must try, as try_lock on a std::mutex the caller already holds is undefined.
    // The join orders the write to got before the read.
    std::thread([&] { got = lock.Try(); }).join();
    EXPECT_FALSE(got);
    {
      AutoUnlock release(lock);
      std::thread([&] {
        got = lock.Try();
        if (got) lock.Release();
      }).join();
      EXPECT_TRUE(got);
    }
    lock.AssertAcquired();
  }
  EXPECT_TRUE(lock.Try());
  lock.Release();
}

TEST(LockTest, AssertAcquiredReportsALockNotHeld) {
  Lock lock;
  ScopedLogCapture capture;
  lock.AssertAcquired();
  EXPECT_EQ(capture.Count("Check failed: "), 1u);
}

}  // namespace
}  // namespace base

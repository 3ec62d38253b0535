/*
 * Checks thread binding, directly and through the NonThreadSafe base, by asking the same object
 * from the test's thread and from short-lived second threads that are joined before their answer
 * is read.
 */
#include "base/threading/thread_checker.h"

#include <thread>

#include "base/threading/non_thread_safe.h"
#include "gtest/gtest.h"

namespace base {
namespace {

bool CheckOnOtherThread(const ThreadChecker& checker) {
  // Starts as true, so a false result must have come from the other thread's check.
  bool valid = true;
  std::thread([&] { valid = checker.CalledOnValidThread(); }).join();
  return valid;
}

TEST(ThreadCheckerTest, BoundToTheCreatorUntilDetached) {
  ThreadChecker checker;
  EXPECT_TRUE(checker.CalledOnValidThread());
  EXPECT_FALSE(CheckOnOtherThread(checker));

  // Detached, it binds to the next thread that asks: here the other one, and no longer us.
  checker.DetachFromThread();
  EXPECT_TRUE(CheckOnOtherThread(checker));
  EXPECT_FALSE(checker.CalledOnValidThread());
}

class Affine : public NonThreadSafe {
 public:
  void HandOver() { DetachFromThread(); }
};

TEST(ThreadCheckerTest, NonThreadSafeBaseAnswersTheSame) {
  Affine object;
  EXPECT_TRUE(object.CalledOnValidThread());
  bool elsewhere = true;
  std::thread([&] { elsewhere = object.CalledOnValidThread(); }).join();
  EXPECT_FALSE(elsewhere);
  object.HandOver();
  // The first question after the hand-over comes from a new thread, so the object binds to that
  // one.
  std::thread([&] { elsewhere = object.CalledOnValidThread(); }).join();
  EXPECT_TRUE(elsewhere);
}

}  // namespace
}  // namespace base

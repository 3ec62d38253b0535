/*
 * Follows reference counts through scoped_refptr and checks that the object is destroyed exactly
 * when its last reference goes. One test steps through copy, move, assignment and release on a
 * single thread; the other drops references from several threads at once.
 */
#include "base/memory/ref_counted.h"

#include <atomic>
#include <thread>
#include <vector>

#include "base/test/counted.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// The private destructor leaves deletion to Release, through the friend base. The counter must
// outlive the frame.
class Frame : public RefCounted<Frame> {
 public:
  explicit Frame(int* destroyed) : destroyed_(destroyed) {}

 private:
  friend class RefCounted<Frame>;
  ~Frame() { ++*destroyed_; }
  int* destroyed_;
};

TEST(RefCountedTest, HolderCopiesMovesAndResetsShareOneObject) {
  int destroyed = 0;
  scoped_refptr<Frame> first = new Frame(&destroyed);
  EXPECT_TRUE(first->HasOneRef());
  scoped_refptr<Frame> copy = first;
  EXPECT_FALSE(first->HasOneRef());
  scoped_refptr<Frame> moved = std::move(copy);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(moved, first);
  first = nullptr;
  EXPECT_EQ(destroyed, 0);
  scoped_refptr<Frame>& same = moved;
  // The by-value parameter raises the count to 2 before the swap and drops it back to 1.
  moved = same;  // Self-assignment keeps the object.
  EXPECT_EQ(destroyed, 0);
  moved = new Frame(&destroyed);
  EXPECT_EQ(destroyed, 1);
  Frame* raw = moved.release();
  EXPECT_EQ(moved.get(), nullptr);
  // release() gave up the pointer without lowering the count, so this call drops the last
  // reference.
  raw->Release();
  EXPECT_EQ(destroyed, 2);
}

TEST(RefCountedTest, ThreadSafeCountIsDroppedOnAnyThreadAndDeletesOnce) {
  std::atomic<int> destroyed{0};
  scoped_refptr<DestructionCounted> shared = new DestructionCounted(&destroyed);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([copy = shared]() mutable {
      for (int i = 0; i < 1000; ++i) {
        scoped_refptr<DestructionCounted> local = copy;
        EXPECT_FALSE(local->HasOneRef());
      }
      copy = nullptr;
    });
  }
  // Dropped before the joins, so the last release may fall to a worker thread.
  shared = nullptr;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
}  // namespace base

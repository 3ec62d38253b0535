/*
 * Drives the pool by taking buffers and dropping their last references, then reads the outcome
 * from idle(), made() or the buffers' own pointers, sizes and bytes. No waiting is needed in
 * between, since a storage is back as soon as the last reference is gone.
 */
#include "service/media/video/picture_buffer_pool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace media {
namespace {

TEST(PictureBufferPoolTest, AGoneBufferLendsItsStorageToTheNext) {
  const scoped_refptr<PictureBufferPool> pool(new PictureBufferPool(2));
  scoped_refptr<Buffer> first = pool->Take(1000);
  ASSERT_TRUE(first->data());
  EXPECT_EQ(first->size(), 1000u);
  const uint8_t* storage = first->data();
  first = nullptr;
  EXPECT_EQ(pool->idle(), 1u);
  const scoped_refptr<Buffer> second = pool->Take(1000);
  EXPECT_EQ(second->data(), storage);
  EXPECT_EQ(pool->idle(), 0u);
  EXPECT_EQ(pool->made(), 1u);
}

TEST(PictureBufferPoolTest, AtMostTheIdleLimitWaitsAfterABurst) {
  const scoped_refptr<PictureBufferPool> pool(new PictureBufferPool(2));
  std::vector<scoped_refptr<Buffer>> burst;
  for (int i = 0; i < 6; ++i) burst.push_back(pool->Take(4096));
  burst.clear();
  EXPECT_EQ(pool->idle(), 2u);
  EXPECT_EQ(pool->made(), 6u);
  // Two of these three takes empty the idle list and the third finds nothing waiting, so made()
  // goes from 6 to 7.
  for (int i = 0; i < 3; ++i) burst.push_back(pool->Take(4096));
  EXPECT_EQ(pool->made(), 7u);
}

TEST(PictureBufferPoolTest, ANewSizeLetsTheOldOnesGo) {
  const scoped_refptr<PictureBufferPool> pool(new PictureBufferPool(4));
  // The returned buffer is a temporary that dies at the end of this statement, so its storage is
  // already idle on the next line.
  pool->Take(100);
  EXPECT_EQ(pool->idle(), 1u);
  scoped_refptr<Buffer> bigger = pool->Take(200);
  EXPECT_EQ(bigger->size(), 200u);
  EXPECT_EQ(pool->idle(), 0u);
  // A buffer of the old size that comes back is not kept either.
  scoped_refptr<Buffer> late = pool->Take(100);
  // The Take(100) above made 100 the pool's size again, so these 200 bytes are let go while `late`
  // is kept below.
  bigger = nullptr;
  EXPECT_EQ(pool->idle(), 0u);
  late = nullptr;
  EXPECT_EQ(pool->idle(), 1u);
}

TEST(PictureBufferPoolTest, CopiesAndEmptyBuffers) {
  const scoped_refptr<PictureBufferPool> pool(new PictureBufferPool(1));
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  const scoped_refptr<Buffer> copy = pool->CopyFrom(bytes, sizeof(bytes));
  ASSERT_EQ(copy->size(), sizeof(bytes));
  EXPECT_EQ(std::vector<uint8_t>(copy->data(), copy->data() + copy->size()),
            std::vector<uint8_t>(bytes, bytes + sizeof(bytes)));
  // An empty buffer is still an object that can be asked for its data and size, not a null
  // reference.
  for (const scoped_refptr<Buffer>& empty :
       {pool->Take(0), pool->CopyFrom(bytes, 0), pool->CopyFrom(nullptr, 5)}) {
    EXPECT_EQ(empty->data(), nullptr);
    EXPECT_EQ(empty->size(), 0u);
  }
}

// Buffers are made on one thread and let go on others, as pictures are; the pool outlives the
// last of them however they end.
TEST(PictureBufferPoolTest, BuffersGoBackFromOtherThreads) {
  scoped_refptr<PictureBufferPool> pool(new PictureBufferPool(3));
  std::vector<std::thread> users;
  for (int t = 0; t < 4; ++t) {
    std::vector<scoped_refptr<Buffer>> taken;
    for (int i = 0; i < 50; ++i) taken.push_back(pool->Take(65536));
    // The vector moves into the thread, so the references end there while this loop may still be
    // taking for the next user.
    users.emplace_back([taken = std::move(taken)]() mutable { taken.clear(); });
  }
  for (std::thread& user : users) user.join();
  // The last user returns its 50 buffers after the loop's final Take, so three wait here however
  // the threads interleave.
  EXPECT_EQ(pool->idle(), 3u);
  scoped_refptr<Buffer> last = pool->Take(65536);
  pool = nullptr;
  ASSERT_TRUE(last->data());
  last->data()[65535] = 7;  // Still its own storage after the pool's last outside reference.
}

}  // namespace
}  // namespace media

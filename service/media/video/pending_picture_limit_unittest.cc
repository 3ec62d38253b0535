#include "service/media/video/pending_picture_limit.h"

#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace media {
namespace {

TEST(PendingPictureLimitTest, DropsWhileTheLimitWaits) {
  PendingPictureLimit limit(2);
  EXPECT_TRUE(limit.TryAcquire());
  EXPECT_TRUE(limit.TryAcquire());
  EXPECT_FALSE(limit.TryAcquire());
  EXPECT_FALSE(limit.TryAcquire());
  EXPECT_EQ(limit.waiting(), 2);
  EXPECT_EQ(limit.dropped(), 2u);
  limit.Release();
  EXPECT_TRUE(limit.TryAcquire());
  EXPECT_EQ(limit.peak(), 2);
  EXPECT_EQ(limit.dropped(), 2u);
}

// Four threads take and give back at once: never more than the limit wait, and every try is
// either taken or counted as dropped.
TEST(PendingPictureLimitTest, HoldsUnderContention) {
  PendingPictureLimit limit(2);
  constexpr int kTries = 20000;
  std::vector<std::thread> threads;
  std::atomic<int> taken{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kTries; ++i) {
        if (!limit.TryAcquire()) continue;
        taken.fetch_add(1);
        EXPECT_LE(limit.waiting(), 2);
        limit.Release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(limit.waiting(), 0);
  EXPECT_LE(limit.peak(), 2);
  EXPECT_EQ(taken.load() + static_cast<int>(limit.dropped()), 4 * kTries);
}

}  // namespace
}  // namespace media

/*
 * Pins the matching by counter, the fallback and the bound, with capture times that differ per
 * input so that a wrong match shows.
 */
#include "service/media/encoder/capture_time_queue.h"

#include <gtest/gtest.h>

namespace media {
namespace {

TEST(CaptureTimeQueueTest, GivesEachOutputTheTimeOfItsOwnInput) {
  CaptureTimeQueue queue;
  for (int i = 0; i < 5; ++i)
    queue.Push(1000 + i * 40);
  // Late and out of order, as a threaded encoder may answer.
  EXPECT_EQ(queue.Take(0, -1), 1000);
  EXPECT_EQ(queue.Take(2, -1), 1080);
  EXPECT_EQ(queue.Take(1, -1), 1040);
  EXPECT_EQ(queue.Take(1, -1), -1) << "taken once only";
  EXPECT_EQ(queue.Take(99, -1), -1);
  // Five inputs less the three taken leave counters 3 and 4; the two failed takes removed nothing.
  EXPECT_EQ(queue.held(), 2u);
  queue.Clear();
  queue.Push(7);
  EXPECT_EQ(queue.Take(0, -1), 7) << "the counter restarts with a new encoder";
}

TEST(CaptureTimeQueueTest, AnEncoderThatNeverAnswersCannotGrowItWithoutBound) {
  CaptureTimeQueue queue;
  for (int i = 0; i < 100000; ++i)
    queue.Push(i);
  EXPECT_EQ(queue.held(), CaptureTimeQueue::kMaxHeld);
  // The newest 512 inputs remain, counters 99488 to 99999.
  EXPECT_EQ(queue.Take(99999, -1), 99999);
  EXPECT_EQ(queue.Take(0, -1), -1);
}

}  // namespace
}  // namespace media

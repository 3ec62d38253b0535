/*
 * Exercises PictureLog from one thread and from two: the first case feeds it a fixed sequence and
 * checks what is logged and what is only counted, the second waits for a number that another
 * thread records.
 */
#include "bench/play_latency_picture_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace sorvetil::bench {
namespace {

using std::chrono::milliseconds;

TEST(PictureLogTest, OnlyRisingNumbersAreArrivals) {
  PictureLog log;
  const auto t0 = std::chrono::steady_clock::time_point() + milliseconds(1000);
  log.Record(3, t0);
  log.Record(3, t0 + milliseconds(40));   // the same picture again
  log.Record(5, t0 + milliseconds(80));   // 4 never came
  log.Record(4, t0 + milliseconds(120));  // an old number row in a concealed picture
  log.Record(std::nullopt, t0 + milliseconds(160));
  log.Record(6, t0 + milliseconds(200));

  const auto arrivals = log.arrivals();
  ASSERT_EQ(arrivals.size(), 3u);
  EXPECT_EQ(arrivals.at(3), t0);
  EXPECT_EQ(arrivals.at(5), t0 + milliseconds(80));
  EXPECT_EQ(arrivals.count(4), 0u);
  EXPECT_EQ(arrivals.at(6), t0 + milliseconds(200));
  // Six calls: 3, 5 and 6 arrive, the repeated 3 and the late 4 are stale, and one has no number.
  EXPECT_EQ(log.pictures(), 6);
  EXPECT_EQ(log.stale(), 2);
  EXPECT_EQ(log.unreadable(), 1);
}

TEST(PictureLogTest, WaitForSeesAnArrivalFromAnotherThread) {
  PictureLog log;
  EXPECT_FALSE(log.WaitFor(7, milliseconds(0)));
  std::thread receiver([&] { log.Record(7, std::chrono::steady_clock::now()); });
  // The ten seconds are only an upper bound: the wait must succeed whether Record runs before it
  // or during it.
  EXPECT_TRUE(log.WaitFor(7, milliseconds(10000)));
  receiver.join();
}

}  // namespace
}  // namespace sorvetil::bench

/*
 * Tests the queue's order, its threading, posting from inside a delivery, and the release of
 * deliveries at destruction. DeliveryLog is the meeting point: deliveries add to it on the event
 * thread while the test blocks until enough values have arrived.
 */
#include "engine/sessions/common/session_event_queue.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace ostrel {
namespace {

// Collects what the deliveries saw and lets the test wait for a count without sleeping.
class DeliveryLog {
 public:
  void Add(int value) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      values_.push_back(value);
      // Stored under the same lock as the value, so once WaitFor returns, Threads has an entry for
      // each value counted.
      threads_.push_back(std::this_thread::get_id());
    }
    condition_.notify_all();
  }
  std::vector<int> WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait(lock, [&] { return values_.size() >= count; });
    return values_;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  std::vector<int> values_;                 // guarded by mutex_
  std::vector<std::thread::id> threads_;    // guarded by mutex_
};

TEST(SessionEventQueueTest, RunsDeliveriesInPostingOrderOffThePostingThread) {
  DeliveryLog log;
  // Declared after the log so that it is destroyed first, which joins the event thread before the
  // log it writes to goes away.
  SessionEventQueue queue;
  for (int i = 0; i < 50; ++i) queue.Post([&log, i] { log.Add(i); });
  std::vector<int> expected;
  for (int i = 0; i < 50; ++i) expected.push_back(i);
  EXPECT_EQ(log.WaitFor(50), expected);
  for (const std::thread::id& id : log.Threads()) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(SessionEventQueueTest, ADeliveryMayPostAgainWithoutDeadlock) {
  DeliveryLog log;
  SessionEventQueue queue;
  queue.Post([&] {
    log.Add(1);
    queue.Post([&] { log.Add(2); });
  });
  EXPECT_EQ(log.WaitFor(2), (std::vector<int>{1, 2}));
}

TEST(SessionEventQueueTest, DestructionFreesEveryDeliveryRunOrNot) {
  auto witness = std::make_shared<int>(0);
  {
    SessionEventQueue queue;
    for (int i = 0; i < 20; ++i) queue.Post([witness] { ++*witness; });
  }
  // The destructor has joined the thread by now, so only the test's own pointer may remain,
  // however many of the 20 deliveries ran.
  EXPECT_EQ(witness.use_count(), 1);
}

}  // namespace
}  // namespace ostrel

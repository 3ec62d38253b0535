/*
 * Runs posted functions on one thread owned by the queue. Post and the destructor change the
 * shared state under the mutex and then signal the thread, which rechecks that state after each
 * wake-up.
 */
#include "engine/sessions/common/session_event_queue.h"

#include <utility>

namespace ostrel {

SessionEventQueue::SessionEventQueue()
    : event_thread_(&SessionEventQueue::EventThreadMain, this) {}

SessionEventQueue::~SessionEventQueue() {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // Set under the mutex so the thread cannot miss the signal between testing the flag and
    // starting to wait.
    running_ = false;
  }
  queue_condition_.notify_all();
  if (event_thread_.joinable()) event_thread_.join();
}

void SessionEventQueue::Post(std::function<void()> delivery) {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    deliveries_.push_back(std::move(delivery));
  }
  queue_condition_.notify_one();
}

void SessionEventQueue::EventThreadMain() {
  std::unique_lock<std::mutex> lock(queue_mutex_);
  while (running_) {
    if (deliveries_.empty()) {
      queue_condition_.wait(lock);
      continue;
    }
    std::function<void()> delivery = std::move(deliveries_.front());
    deliveries_.pop_front();
    lock.unlock();
    if (delivery) delivery();
    lock.lock();
  }
}

}  // namespace ostrel

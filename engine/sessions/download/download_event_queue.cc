/*
 * Passes state events from posting threads to a host callback through one thread owned by the
 * queue. PostEvent copies the message into an Event and queues it; EventThreadMain takes events
 * from the front and calls the consumer with the mutex released.
 */
#include "engine/sessions/download/download_event_queue.h"

#include <utility>

namespace ostrel {

DownloadEventQueue::DownloadEventQueue()
    : event_thread_(&DownloadEventQueue::EventThreadMain, this) {}

DownloadEventQueue::~DownloadEventQueue() {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // Changed under the mutex so the thread cannot test the old value and then sleep through the
    // signal.
    running_ = false;
  }
  queue_condition_.notify_all();
  if (event_thread_.joinable()) event_thread_.join();
}

void DownloadEventQueue::SetConsumer(SessionStateCallback consumer, void* user) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  consumer_ = consumer;
  consumer_user_ = user;
}

void DownloadEventQueue::PostEvent(int state, const char* message, int length) {
  // The message is copied before the mutex is taken, which keeps the locked part short.
  Event event{state, false, std::string(), nullptr};
  if (message != nullptr && length >= 1) {
    event.has_text = true;
    event.text.assign(message, static_cast<size_t>(length));
  }
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    event.user = consumer_user_;
    events_.push_back(std::move(event));
  }
  queue_condition_.notify_one();
}

void DownloadEventQueue::EventThreadMain() {
  std::unique_lock<std::mutex> lock(queue_mutex_);
  while (running_) {
    if (events_.empty()) {
      queue_condition_.wait(lock);
      continue;
    }
    // Moved into a local so the text stays valid during the call even if the consumer posts and
    // changes the deque.
    Event event = std::move(events_.front());
    events_.pop_front();
    const SessionStateCallback consumer = consumer_;
    lock.unlock();
    // std::string keeps a zero byte after its characters, as the consumer expects.
    if (consumer != nullptr) {
      consumer(event.state, event.has_text ? event.text.c_str() : nullptr,
               event.has_text ? static_cast<int>(event.text.size()) : 0, event.user);
    }
    lock.lock();
  }
}

}  // namespace ostrel

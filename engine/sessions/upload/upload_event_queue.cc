/*
 * PostEvent appends under the mutex and wakes the thread, which pops one event, unlocks, calls the
 * host and locks again before looking at the queue.
 */
#include "engine/sessions/upload/upload_event_queue.h"

#include <utility>

#include "engine/sessions/upload/upload_process_values.h"

namespace ostrel {

// event_thread_ is declared last, so the mutex, queue and running_ exist before the thread uses
// them.
UploadEventQueue::UploadEventQueue()
    : event_thread_(&UploadEventQueue::EventReportThreadMain, this) {}

UploadEventQueue::~UploadEventQueue() {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // Set under the mutex so that the change cannot fall between the thread's test of running_ and
    // its wait, which would lose the wake-up.
    running_ = false;
  }
  queue_condition_.notify_all();
  if (event_thread_.joinable()) event_thread_.join();
}

void UploadEventQueue::PostEvent(uint32_t code, const char* text) {
  Event event{code, std::nullopt};
  if (text != nullptr && text[0] != '\0') event.text = std::string(text);
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    events_.push_back(std::move(event));
  }
  queue_condition_.notify_one();
}

void UploadEventQueue::EventReportThreadMain() {
  std::unique_lock<std::mutex> lock(queue_mutex_);
  while (running_) {
    if (events_.empty()) {
      queue_condition_.wait(lock);
      continue;
    }
    Event event = std::move(events_.front());
    events_.pop_front();
    lock.unlock();
    // Fetched anew for each event, so a callback registered late still gets what is queued; with
    // none set, the event is discarded.
    if (UploadStateCallback callback = GetUploadStateCallback())
      callback(event.code, event.text ? event.text->c_str() : nullptr);
    lock.lock();
  }
}

}  // namespace ostrel

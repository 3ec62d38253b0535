// The publish session's events on their way to the host: a queue without bound and a thread
// that hands each event, in order and one at a time, to the process-wide upload state
// callback. The callback runs without any lock of the queue held, so the host may stop the
// session (or post another event) from inside it.
#ifndef ENGINE_SESSIONS_UPLOAD_UPLOAD_EVENT_QUEUE_H_
#define ENGINE_SESSIONS_UPLOAD_UPLOAD_EVENT_QUEUE_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ostrel {

class UploadEventQueue {
 public:
  // Starts the event thread.
  UploadEventQueue();
  // Ends the thread after the event being delivered (if any); events still queued are dropped.
  // Not to be called from inside the callback (the thread cannot wait for itself).
  ~UploadEventQueue();
  UploadEventQueue(const UploadEventQueue&) = delete;
  UploadEventQueue& operator=(const UploadEventQueue&) = delete;

  // Queues (code, text); an empty or null text travels as none (the callback gets null).
  void PostEvent(uint32_t code, const char* text);

 private:
  struct Event {
    uint32_t code;
    std::optional<std::string> text;
  };

  void EventReportThreadMain();

  std::mutex queue_mutex_;
  std::condition_variable queue_condition_;
  std::deque<Event> events_;  // guarded by queue_mutex_
  bool running_ = true;       // guarded by queue_mutex_
  std::thread event_thread_;
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_UPLOAD_UPLOAD_EVENT_QUEUE_H_

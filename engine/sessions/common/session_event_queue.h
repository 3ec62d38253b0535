// A session's events on their way to the host: a queue without bound and a thread that runs
// each delivery, in posting order and one at a time. A delivery never runs on the thread that
// posted it and never with the queue's mutex held, so the host's callback inside it may call
// back into the session, stop it or post again.
#ifndef ENGINE_SESSIONS_COMMON_SESSION_EVENT_QUEUE_H_
#define ENGINE_SESSIONS_COMMON_SESSION_EVENT_QUEUE_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ostrel {

class SessionEventQueue {
 public:
  // Starts the event thread; the queue exists before it runs.
  SessionEventQueue();
  // Ends the thread after the delivery being run (if any); deliveries still queued are freed
  // without being run. Not to be destroyed from inside a delivery (the thread cannot wait for
  // itself).
  ~SessionEventQueue();
  SessionEventQueue(const SessionEventQueue&) = delete;
  SessionEventQueue& operator=(const SessionEventQueue&) = delete;

  // Queues `delivery` behind every delivery posted before it.
  void Post(std::function<void()> delivery);

 private:
  void EventThreadMain();

  std::mutex queue_mutex_;
  std::condition_variable queue_condition_;
  std::deque<std::function<void()>> deliveries_;  // guarded by queue_mutex_
  bool running_ = true;                           // guarded by queue_mutex_
  std::thread event_thread_;
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_COMMON_SESSION_EVENT_QUEUE_H_

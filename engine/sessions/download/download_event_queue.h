// The play session's state events on their way to the host: a queue without bound and a
// thread that hands each event, in posting order and one at a time, to the consumer the host
// registered. The consumer never runs on the thread that posted (the down thread, a schedule
// thread or a decoder thread), and never with the queue's mutex held, so it may call back into
// the session, stop it or post again.
#ifndef ENGINE_SESSIONS_DOWNLOAD_DOWNLOAD_EVENT_QUEUE_H_
#define ENGINE_SESSIONS_DOWNLOAD_DOWNLOAD_EVENT_QUEUE_H_

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "engine/transport/sdk/session_info.h"

namespace ostrel {

class DownloadEventQueue {
 public:
  // Starts the event thread; the queue exists before it runs.
  DownloadEventQueue();
  // Ends the thread after the event being delivered (if any); events still queued are freed
  // without being delivered. Not to be destroyed from inside the consumer.
  ~DownloadEventQueue();
  DownloadEventQueue(const DownloadEventQueue&) = delete;
  DownloadEventQueue& operator=(const DownloadEventQueue&) = delete;

  // The consumer of the events posted from now on (null drops them), and its user value.
  void SetConsumer(SessionStateCallback consumer, void* user);
  // Queues a copy of `length` bytes of `message` followed by a zero byte; a length below 1
  // queues no text (the consumer gets null and 0).
  void PostEvent(int state, const char* message, int length);

 private:
  struct Event {
    int state;
    bool has_text;
    std::string text;
    void* user;
  };

  void EventThreadMain();

  std::mutex queue_mutex_;
  std::condition_variable queue_condition_;
  std::deque<Event> events_;               // guarded by queue_mutex_
  bool running_ = true;                    // guarded by queue_mutex_
  SessionStateCallback consumer_ = nullptr;  // guarded by queue_mutex_
  void* consumer_user_ = nullptr;          // guarded by queue_mutex_
  std::thread event_thread_;
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_DOWNLOAD_DOWNLOAD_EVENT_QUEUE_H_

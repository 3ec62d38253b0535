// A device's streaming thread: calls `produce` once per period, on deadlines kept against the
// monotonic clock (a late call does not make the following ones come in a burst), until
// `produce` answers false or Stop is called.
#ifndef PLATFORM_DSHOW_STREAMING_THREAD_H_
#define PLATFORM_DSHOW_STREAMING_THREAD_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace dshow {

class StreamingThread {
 public:
  StreamingThread();
  ~StreamingThread();
  StreamingThread(const StreamingThread&) = delete;
  StreamingThread& operator=(const StreamingThread&) = delete;

  void Start(std::chrono::microseconds period, std::function<bool()> produce);
  // Returns once the thread has ended; nothing is produced after that.
  void Stop();
  bool started() const { return thread_.joinable(); }

 private:
  void Loop(std::chrono::microseconds period, const std::function<bool()>& produce);

  std::thread thread_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;  // guarded by lock_
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_STREAMING_THREAD_H_

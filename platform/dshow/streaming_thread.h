// A device's streaming thread: hands over the device's periods on its sample clock
// (PeriodSchedule), calling `produce` once for each period due, until `produce` answers false
// or Stop is called. A thread that wakes late hands over the periods it owes at once, up to
// what the device's buffer holds; `produce` hears how many periods before its own were lost.
// The clock is the monotonic one unless a test gives its own. The thread carries the name it is
// made with, so that a look at the process (a profiler, /proc) tells the device's work apart.
#ifndef PLATFORM_DSHOW_STREAMING_THREAD_H_
#define PLATFORM_DSHOW_STREAMING_THREAD_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace dshow {

// The time a streaming thread keeps its schedule on, and its waits.
class StreamingClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~StreamingClock() = default;
  virtual TimePoint Now() = 0;
  // Waits with `lock` held (released while waiting) until `deadline` or until `stopping`
  // answers true, which `wake` announces; answers whether stopping.
  virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                         TimePoint deadline, const std::function<bool()>& stopping) = 0;

  // The monotonic clock, for every device that was given no other.
  static StreamingClock* Monotonic();
};

class StreamingThread {
 public:
  // Produces one period; `lost` periods before it were lost. False ends the streaming.
  using Produce = std::function<bool(int64_t lost)>;

  // `name`: at most 15 characters, the kernel's limit for a thread's name.
  explicit StreamingThread(const char* name);
  ~StreamingThread();
  StreamingThread(const StreamingThread&) = delete;
  StreamingThread& operator=(const StreamingThread&) = delete;

  // Periods of `period`, the first at once; a late wake-up hands over at most `max_owed` of
  // them. `clock` null: the monotonic clock.
  void Start(std::chrono::microseconds period, int64_t max_owed, Produce produce,
             StreamingClock* clock = nullptr);
  // Returns once the thread has ended; nothing is produced after that.
  void Stop();
  bool started() const { return thread_.joinable(); }

 private:
  void Loop(std::chrono::microseconds period, int64_t max_owed, const Produce& produce,
            StreamingClock* clock);

  const char* const name_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable wake_;
  // Set under lock_, so that a waiting thread cannot miss it; read without it between the
  // periods of a burst.
  std::atomic<bool> stopping_{false};
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_STREAMING_THREAD_H_

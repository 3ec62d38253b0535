/*
 * Calls a producer on a thread of its own, at the deadlines a PeriodSchedule gives. Start ends any
 * earlier run and launches Loop, which sleeps on the clock, takes the periods due and produces
 * them one by one. Stop sets stopping_, wakes the sleeper and joins it, so it must not be called
 * from the producer. thread_ is not covered by lock_: Start and Stop belong to one controlling
 * thread.
 */
#include "platform/dshow/streaming_thread.h"

#include <pthread.h>

#include "platform/dshow/period_schedule.h"

namespace dshow {

namespace {

class MonotonicClock final : public StreamingClock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                 TimePoint deadline, const std::function<bool()>& stopping) override {
    return wake.wait_until(lock, deadline, stopping);
  }
};

}  // namespace

StreamingClock* StreamingClock::Monotonic() {
  static MonotonicClock clock;
  return &clock;
}

StreamingThread::StreamingThread(const char* name) : name_(name) {}

StreamingThread::~StreamingThread() { Stop(); }

void StreamingThread::Start(std::chrono::microseconds period, int64_t max_owed, Produce produce,
                            StreamingClock* clock) {
  Stop();
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_.store(false);
  }
  if (period.count() <= 0) period = std::chrono::microseconds(1);
  if (!clock) clock = StreamingClock::Monotonic();
  thread_ = std::thread([this, period, max_owed, produce = std::move(produce), clock] {
    pthread_setname_np(pthread_self(), name_);
    Loop(period, max_owed, produce, clock);
  });
}

void StreamingThread::Stop() {
  // A thread whose Loop has returned by itself is still joinable, so it is joined here too.
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_.store(true);
  }
  wake_.notify_all();
  thread_.join();
}

void StreamingThread::Loop(std::chrono::microseconds period, int64_t max_owed,
                           const Produce& produce, StreamingClock* clock) {
  PeriodSchedule schedule(period, max_owed, clock->Now());
  const auto stopping = [this] { return stopping_.load(); };
  while (true) {
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (clock->WaitUntil(hold, wake_, schedule.next_deadline(), stopping)) return;
    }
    const PeriodSchedule::Due due = schedule.Take(clock->Now());
    for (int64_t i = 0; i < due.count; ++i) {
      // Only the first picture of a burst carries the loss: 4 due after 22 lost gives 22, 0, 0, 0.
      if (stopping() || !produce(i == 0 ? due.lost : 0)) return;
    }
  }
}

}  // namespace dshow

/*
 * Sleeps wait on a condition variable rather than a plain timer, so another thread can end them
 * early through a shared flag.
 */
#include "engine/transport/log/reporter_clock.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

namespace ostrel {

namespace {

class SystemReporterClock : public ReporterClock {
 public:
  int64_t NowSeconds() override { return static_cast<int64_t>(std::time(nullptr)); }

  void Sleep(int milliseconds) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before waiting and after spurious wake-ups, which therefore don't
    // shorten the sleep.
    woken_up_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return woken_; });
  }

  void Wake() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the mutex, so it can't slip between a sleeper's test and its wait.
      woken_ = true;
    }
    woken_up_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_up_;
  bool woken_ = false;  // guarded by mutex_
};

}  // namespace

std::unique_ptr<ReporterClock> CreateSystemReporterClock() {
  return std::make_unique<SystemReporterClock>();
}

}  // namespace ostrel

/*
 * Logs when each numbered picture first arrived and tallies the rest, under one mutex shared by
 * recording, waiting and reading.
 */
#include "bench/play_latency_picture_log.h"

namespace sorvetil::bench {

void PictureLog::Record(std::optional<uint32_t> number, TimePoint at) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++pictures_;
    if (!number) {
      ++unreadable_;
      return;
    }
    // Accepted numbers strictly rise: after 7, another 7 or a late 5 is only counted as stale.
    if (highest_ && *number <= *highest_) {
      ++stale_;
      return;
    }
    highest_ = number;
    arrivals_.emplace(*number, at);
  }
  changed_.notify_all();
}

bool PictureLog::WaitFor(uint32_t number, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A number already logged returns at once; one that was skipped can no longer be logged, so it
  // waits out the timeout.
  return changed_.wait_for(lock, timeout, [&] { return arrivals_.count(number) > 0; });
}

std::map<uint32_t, PictureLog::TimePoint> PictureLog::arrivals() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return arrivals_;
}

int PictureLog::pictures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pictures_;
}

int PictureLog::unreadable() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unreadable_;
}

int PictureLog::stale() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stale_;
}

}  // namespace sorvetil::bench

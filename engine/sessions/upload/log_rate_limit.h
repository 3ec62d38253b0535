// Lets one kind of log line through at most once per interval, so that a host that keeps
// sending while the session cannot send does not flood the log. Shared by every thread.
#ifndef ENGINE_SESSIONS_UPLOAD_LOG_RATE_LIMIT_H_
#define ENGINE_SESSIONS_UPLOAD_LOG_RATE_LIMIT_H_

#include <atomic>
#include <cstdint>

namespace ostrel {

class LogRateLimit {
 public:
  static constexpr int64_t kDefaultIntervalMs = 5000;

  explicit LogRateLimit(int64_t interval_ms = kDefaultIntervalMs) : interval_ms_(interval_ms) {}

  // True when more than the interval has passed since the last time it said true (or ever, as
  // the last write starts at 0), and then `now_ms` becomes the last write.
  bool ShouldWrite(int64_t now_ms) {
    int64_t last = last_write_ms_.load();
    while (now_ms - last > interval_ms_) {
      if (last_write_ms_.compare_exchange_weak(last, now_ms)) return true;
    }
    return false;
  }

 private:
  const int64_t interval_ms_;
  std::atomic<int64_t> last_write_ms_{0};
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_UPLOAD_LOG_RATE_LIMIT_H_

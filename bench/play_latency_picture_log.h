// When each numbered picture first reached a receiver. Receivers call Record from their own
// threads (the outside engine's decode thread, a pipe reader); the benchmark reads the log
// once they have stopped, or waits on it while they run.
#ifndef BENCH_PLAY_LATENCY_PICTURE_LOG_H_
#define BENCH_PLAY_LATENCY_PICTURE_LOG_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace sorvetil::bench {

class PictureLog {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  PictureLog() = default;
  PictureLog(const PictureLog&) = delete;
  PictureLog& operator=(const PictureLog&) = delete;

  // A picture carrying `number` (nullopt: no readable number) arrived at `at`. Numbers rise
  // with the frames, so a number at or below the highest one logged is stale: a repeated
  // picture, or a decoder's concealment that copied the number row of an older picture into
  // a damaged one. Stale pictures are counted, not logged as arrivals.
  void Record(std::optional<uint32_t> number, TimePoint at);

  // Waits, at most `timeout`, until a picture with `number` has arrived.
  bool WaitFor(uint32_t number, std::chrono::milliseconds timeout);

  std::map<uint32_t, TimePoint> arrivals() const;
  int pictures() const;
  int unreadable() const;
  int stale() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<uint32_t, TimePoint> arrivals_;  // guarded by mutex_
  int pictures_ = 0;                        // guarded by mutex_
  int unreadable_ = 0;                      // guarded by mutex_
  int stale_ = 0;                           // guarded by mutex_
  std::optional<uint32_t> highest_;         // guarded by mutex_
};

}  // namespace sorvetil::bench

#endif  // BENCH_PLAY_LATENCY_PICTURE_LOG_H_

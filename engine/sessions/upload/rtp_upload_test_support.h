// Test-only pieces for the publish session tests: a clock the test moves (read by the session's
// threads), a recorder of the process-wide publish events, and packets shaped like the
// packetizer's.
#ifndef ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_TEST_SUPPORT_H_
#define ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_TEST_SUPPORT_H_

#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/transport/avformat/clock.h"

namespace ostrel {
namespace upload_testing {

// Time stands still until the test moves it. NTP readings are whole milliseconds, so that
// NowNtpMs and NowNtp of the same moment agree exactly.
class SteppedClock : public avformat::Clock {
 public:
  static constexpr int64_t kWallOffsetMs = 1700000000000;

  explicit SteppedClock(int64_t start_ms = 100000) : now_ms_(start_ms) {}

  void Advance(int64_t ms) { now_ms_.fetch_add(ms); }
  int64_t now() const { return now_ms_.load(); }

  int64_t NowMs() override { return now_ms_.load(); }
  int64_t NowUs() override { return now_ms_.load() * 1000; }
  int64_t WallTimeMs() override { return kWallOffsetMs + now_ms_.load(); }
  void NowNtp(uint32_t* seconds, uint32_t* fraction) override {
    const int64_t ms = NowNtpMs();
    *seconds = static_cast<uint32_t>(ms / 1000);
    // Rounded up, so that converting back to milliseconds gives `ms` again.
    *fraction = static_cast<uint32_t>(((ms % 1000) * (int64_t{1} << 32) + 999) / 1000);
  }
  int64_t NowNtpMs() override { return (kWallOffsetMs + now_ms_.load()) + 2208988800000LL; }

 private:
  std::atomic<int64_t> now_ms_;
};

// The process's locale for the life of the object. libcurl reads host names of other than ASCII
// characters in it, as the service's do under its UTF-8 locale.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name = "C.UTF-8") {
    const char* current = std::setlocale(LC_ALL, nullptr);
    previous_ = current != nullptr ? current : "C";
    set_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

  // Whether the locale asked for is in force.
  bool set() const { return set_; }

 private:
  std::string previous_;
  bool set_ = false;
};

// Keeps every publish event raised through the process-wide callback. One recorder at a time.
class EventRecorder {
 public:
  struct Event {
    unsigned code;
    std::string text;
  };

  EventRecorder() { Current() = this; }
  ~EventRecorder() { Current() = nullptr; }

  static void Callback(unsigned code, const char* text) {
    EventRecorder* recorder = Current();
    if (recorder == nullptr) return;
    std::function<void(unsigned)> hook;
    {
      std::lock_guard<std::mutex> lock(recorder->mutex_);
      recorder->events_.push_back({code, text != nullptr ? text : ""});
      hook = recorder->hook_;
    }
    recorder->changed_.notify_all();
    if (hook) hook(code);
  }

  // Runs on the event thread after each event is recorded.
  void SetHook(std::function<void(unsigned)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
  }

  std::vector<unsigned> Codes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<unsigned> codes;
    for (const Event& event : events_) codes.push_back(event.code);
    return codes;
  }
  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // Forgets the events so far (between the cases of a table).
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }
  // Waits (at most `timeout_ms`) until `count` events have come.
  bool WaitForCount(size_t count, int timeout_ms = 15000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return events_.size() >= count; });
  }

 private:
  static EventRecorder*& Current() {
    static EventRecorder* current = nullptr;
    return current;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;             // guarded by mutex_
  std::function<void(unsigned)> hook_;    // guarded by mutex_
};

// Polls `done` every 5 ms for at most `timeout_ms`; for facts the session reaches on its own
// threads (its loop runs on real 10 ms passes).
inline bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 15000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A packet of `length` bytes shaped like the packetizer's: fixed header (extension bit set),
// for video the three-word extension with its stamp field zero, for audio the two-word one.
inline std::vector<uint8_t> RtpPacket(int payload_type, uint16_t sequence, uint32_t ssrc,
                                      size_t length = 200) {
  std::vector<uint8_t> packet(length, 0x5A);
  packet[0] = 0x90;
  packet[1] = static_cast<uint8_t>(payload_type);
  packet[2] = static_cast<uint8_t>(sequence >> 8);
  packet[3] = static_cast<uint8_t>(sequence);
  const uint32_t timestamp = sequence * 3000u;
  for (int i = 0; i < 4; ++i) {
    packet[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
    packet[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
  }
  packet[12] = 0;
  packet[13] = 0;
  packet[14] = 0;
  packet[15] = payload_type == 96 ? 3 : 2;
  const size_t extension_end = payload_type == 96 ? 28 : 24;
  for (size_t i = 16; i < extension_end; ++i) packet[i] = 0;
  return packet;
}

}  // namespace upload_testing
}  // namespace ostrel

#endif  // ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_TEST_SUPPORT_H_

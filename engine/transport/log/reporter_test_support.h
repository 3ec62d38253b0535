// Helpers shared by the report and Reporter tests: a clock the test drives, a sink that keeps
// the log lines, and readers of queued report bodies.
#ifndef ENGINE_TRANSPORT_LOG_REPORTER_TEST_SUPPORT_H_
#define ENGINE_TRANSPORT_LOG_REPORTER_TEST_SUPPORT_H_

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/transport/log/log.h"
#include "engine/transport/log/reporter_clock.h"
#include "json/reader.h"
#include "json/value.h"

namespace ostrel {
namespace report_testing {

// A clock that stands still until the test moves it. With holding on, sleeps of kHeldSleepMs
// or more (the idle wait and the wait before an upload round) keep the Reporter thread until the
// test releases them, so a test knows exactly where the thread is; shorter sleeps, and every
// sleep with holding off, return at once. Every sleep is recorded.
class FakeReporterClock : public ReporterClock {
 public:
  static constexpr int kHeldSleepMs = 100;
  static constexpr int kAwaitTimeoutMs = 20000;

  explicit FakeReporterClock(bool hold_sleeps = true, int64_t now_seconds = 1700000000)
      : hold_sleeps_(hold_sleeps), now_seconds_(now_seconds) {}

  int64_t NowSeconds() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_seconds_;
  }

  void Sleep(int milliseconds) override {
    std::unique_lock<std::mutex> lock(mutex_);
    sleeps_.push_back(milliseconds);
    sleeper_ = ::gettid();
    if (!hold_sleeps_ || milliseconds < kHeldSleepMs || woken_) return;
    ++held_count_;
    held_ms_ = milliseconds;
    changed_.notify_all();
    changed_.wait(lock, [this] { return releases_ > 0 || woken_; });
    if (releases_ > 0) --releases_;
    held_ms_ = 0;
  }

  void Wake() override {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    changed_.notify_all();
  }

  std::vector<int> sleeps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
  }

  // The thread that slept last (the Reporter's own), 0 before any sleep.
  pid_t sleeper() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeper_;
  }

  // Waits (bounded) until the thread sits in a held sleep later than the one numbered `*seen`;
  // returns that sleep's length and updates `*seen`, or returns 0 after the time-out.
  int AwaitHeldSleep(int* seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool arrived = changed_.wait_for(lock, std::chrono::milliseconds(kAwaitTimeoutMs), [&] {
      return held_count_ > *seen && held_ms_ > 0;
    });
    if (!arrived) return 0;
    *seen = held_count_;
    return held_ms_;
  }

  // Lets the held sleep end.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++releases_;
    changed_.notify_all();
  }

  void AdvanceSeconds(int64_t seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_seconds_ += seconds;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const bool hold_sleeps_;
  int64_t now_seconds_;  // guarded by mutex_
  std::vector<int> sleeps_;  // guarded by mutex_
  pid_t sleeper_ = 0;        // guarded by mutex_
  int held_count_ = 0;   // guarded by mutex_
  int held_ms_ = 0;      // guarded by mutex_; 0 while no sleep is held
  int releases_ = 0;     // guarded by mutex_
  bool woken_ = false;   // guarded by mutex_
};

// Keeps every log line the engine produces while installed as the log sink.
class CapturedLog {
 public:
  struct Line {
    int level;
    std::string file;
    std::string format;
    std::string text;
  };

  static void Sink(int level, const char* file, int /*line*/, const char* format,
                   const char* formatted) {
    std::lock_guard<std::mutex> lock(mutex());
    lines().push_back(Line{level, file != nullptr ? file : "", format != nullptr ? format : "",
                           formatted != nullptr ? formatted : ""});
  }
  static void Clear() {
    std::lock_guard<std::mutex> lock(mutex());
    lines().clear();
  }
  static std::vector<Line> Lines() {
    std::lock_guard<std::mutex> lock(mutex());
    return lines();
  }
  static bool HasFormat(const std::string& format) {
    for (const Line& line : Lines()) {
      if (line.format == format) return true;
    }
    return false;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex value;
    return value;
  }
  static std::vector<Line>& lines() {
    static std::vector<Line> value;
    return value;
  }
};

// The form value of "params=..." with its percent-encoding undone ("+" is a space in a form).
inline std::string DecodeFormValue(const std::string& body) {
  constexpr char kPrefix[] = "params=";
  std::string encoded = body.compare(0, sizeof(kPrefix) - 1, kPrefix) == 0
                            ? body.substr(sizeof(kPrefix) - 1)
                            : std::string();
  std::string decoded;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size()) {
      decoded.push_back(static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      decoded.push_back(encoded[i] == '+' ? ' ' : encoded[i]);
    }
  }
  return decoded;
}

inline Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
    return Json::Value("unparsable: " + errors);
  }
  return value;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// Runs a shell command (ended after a minute at the latest) and returns its exit status and,
// in `output`, what it printed on stdout. The command must not contain single quotes.
inline int RunCommand(const std::string& command, std::string* output = nullptr) {
  std::string bounded = "timeout 60 sh -c '" + command + "'";
  std::FILE* pipe = popen(bounded.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t count;
  std::string text;
  while ((count = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, count);
  int status = pclose(pipe);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace report_testing
}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_LOG_REPORTER_TEST_SUPPORT_H_

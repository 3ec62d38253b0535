// Test-only: keeps every engine log line written while it lives, with its level and source
// file name, so a test can check what was reported and from where. One capture at a time.
#ifndef ENGINE_TRANSPORT_LOG_TEST_LOG_CAPTURE_H_
#define ENGINE_TRANSPORT_LOG_TEST_LOG_CAPTURE_H_

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/transport/log/log.h"
#include "engine/transport/log/log_internal.h"

namespace ostrel {

class TestLogCapture {
 public:
  struct Line {
    int level;
    std::string file;
    std::string text;
  };

  explicit TestLogCapture(LogLevel level = kLogTrc) {
    ResetLogStateForTesting();
    {
      std::lock_guard<std::mutex> lock(Mutex());
      Lines().clear();
    }
    LogSetCallback(&Sink, nullptr, kPlayerTypeDefault);
    LogSetLevel(level);
  }
  ~TestLogCapture() { ResetLogStateForTesting(); }
  TestLogCapture(const TestLogCapture&) = delete;
  TestLogCapture& operator=(const TestLogCapture&) = delete;

  // Whether a line of `level` from `file` (e.g. "sdp.cc") contains `message`.
  bool Has(int level, std::string_view file, std::string_view message) const {
    std::lock_guard<std::mutex> lock(Mutex());
    for (const Line& line : Lines()) {
      if (line.level == level && line.file == file &&
          line.text.find(message) != std::string::npos)
        return true;
    }
    return false;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> lock(Mutex());
    return Lines().size();
  }

 private:
  static void Sink(int level, const char* file, int, const char*, const char* formatted) {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().push_back({level, file != nullptr ? file : "", formatted});
  }
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<Line>& Lines() {
    static std::vector<Line> lines;  // guarded by Mutex()
    return lines;
  }
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_LOG_TEST_LOG_CAPTURE_H_

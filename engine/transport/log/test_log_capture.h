// Test-only: keeps every engine log line written while it lives, with its level, source file
// name and format, so a test can check what was reported and from where. One capture at a
// time; it starts from the log's load-time state and puts that state back when it ends. The
// sink may be called from any thread (request threads log too).
#ifndef ENGINE_TRANSPORT_LOG_TEST_LOG_CAPTURE_H_
#define ENGINE_TRANSPORT_LOG_TEST_LOG_CAPTURE_H_

#include <mutex>
#include <optional>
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
    std::string format;
    std::string text;  // the whole formatted line
  };

  // With no level the load-time level (INF) stays.
  explicit TestLogCapture(std::optional<LogLevel> level = kLogTrc) {
    ResetLogStateForTesting();
    {
      std::lock_guard<std::mutex> lock(Mutex());
      Lines().clear();
    }
    LogSetCallback(&Sink, nullptr, kPlayerTypeDefault);
    if (level) LogSetLevel(*level);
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
  // The lines logged so far; they are forgotten.
  std::vector<Line> Take() {
    std::lock_guard<std::mutex> lock(Mutex());
    std::vector<Line> taken;
    taken.swap(Lines());
    return taken;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> lock(Mutex());
    return Lines().size();
  }

 private:
  static void Sink(int level, const char* file, int, const char* format, const char* formatted) {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().push_back({level, file != nullptr ? file : "", format != nullptr ? format : "",
                       formatted != nullptr ? formatted : ""});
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

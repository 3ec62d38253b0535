// Test helper of this folder: routes the engine log into memory for one test at a time.
#ifndef ENGINE_TRANSPORT_SDK_SDK_TEST_LOG_H_
#define ENGINE_TRANSPORT_SDK_SDK_TEST_LOG_H_

#include <mutex>
#include <string>
#include <vector>

#include "engine/transport/log/log.h"
#include "engine/transport/log/log_internal.h"

namespace ostrel {
namespace sdk_testing {

struct LoggedLine {
  int level;
  std::string format;
  std::string text;  // the whole formatted line
};

// While alive, the log starts from its load-time state (level INF, remote level control on)
// and every line is kept; destruction puts the log back to that state for the next test.
class ScopedLogRecorder {
 public:
  ScopedLogRecorder() {
    ResetLogStateForTesting();
    Take();
    LogSetCallback(&Record, nullptr, kPlayerTypeDefault);
  }
  ~ScopedLogRecorder() { ResetLogStateForTesting(); }
  ScopedLogRecorder(const ScopedLogRecorder&) = delete;
  ScopedLogRecorder& operator=(const ScopedLogRecorder&) = delete;

  // The lines logged so far; they are forgotten.
  static std::vector<LoggedLine> Take() {
    std::lock_guard<std::mutex> lock(mutex());
    std::vector<LoggedLine> taken;
    taken.swap(lines());
    return taken;
  }

 private:
  // The sink may be called from any thread (request threads log too).
  static void Record(int level, const char* /*file*/, int /*line*/, const char* format,
                     const char* formatted) {
    std::lock_guard<std::mutex> lock(mutex());
    lines().push_back({level, format != nullptr ? format : "", formatted != nullptr ? formatted : ""});
  }
  static std::mutex& mutex() {
    static std::mutex value;
    return value;
  }
  static std::vector<LoggedLine>& lines() {
    static std::vector<LoggedLine> value;  // guarded by mutex()
    return value;
  }
};

}  // namespace sdk_testing
}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_SDK_SDK_TEST_LOG_H_

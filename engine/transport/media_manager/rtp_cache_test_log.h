// A test-only capture of the engine log: every line written while it lives is kept with its
// level and source file name, so tests can check what was reported and from where.
#ifndef ENGINE_TRANSPORT_MEDIA_MANAGER_RTP_CACHE_TEST_LOG_H_
#define ENGINE_TRANSPORT_MEDIA_MANAGER_RTP_CACHE_TEST_LOG_H_

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/transport/log/log.h"
#include "engine/transport/log/log_internal.h"

namespace media_manager {

class RtpCacheTestLog {
 public:
  struct Line {
    int level;
    std::string file;
    std::string text;
  };

  RtpCacheTestLog() {
    ostrel::ResetLogStateForTesting();
    {
      std::lock_guard<std::mutex> lock(Mutex());
      Lines().clear();
    }
    ostrel::LogSetCallback(&Sink, nullptr, ostrel::kPlayerTypeDefault);
    ostrel::LogSetLevel(ostrel::kLogTrc);
  }
  ~RtpCacheTestLog() { ostrel::ResetLogStateForTesting(); }
  RtpCacheTestLog(const RtpCacheTestLog&) = delete;
  RtpCacheTestLog& operator=(const RtpCacheTestLog&) = delete;

  // Whether a line of `level` from `file` contains `message`.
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
    Lines().push_back({level, file, formatted});
  }
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<Line>& Lines() {
    static std::vector<Line> lines;
    return lines;
  }
};

}  // namespace media_manager

#endif  // ENGINE_TRANSPORT_MEDIA_MANAGER_RTP_CACHE_TEST_LOG_H_

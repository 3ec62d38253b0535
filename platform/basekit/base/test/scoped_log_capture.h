// Collects the kit's log lines for a test instead of printing them. One capture at a time;
// lines of every thread are collected.
#ifndef BASE_TEST_SCOPED_LOG_CAPTURE_H_
#define BASE_TEST_SCOPED_LOG_CAPTURE_H_

#include <mutex>
#include <string>
#include <vector>

#include "base/logging.h"

namespace base {

class ScopedLogCapture {
 public:
  struct Line {
    int severity;
    std::string text;   // Without the prefix and the final newline.
    std::string whole;  // As it would have been written.
  };

  ScopedLogCapture() {
    std::lock_guard<std::mutex> hold(Lock());
    Current() = this;
    previous_ = logging::GetLogMessageHandler();
    logging::SetLogMessageHandler(&ScopedLogCapture::Handle);
  }
  ~ScopedLogCapture() {
    logging::SetLogMessageHandler(previous_);
    std::lock_guard<std::mutex> hold(Lock());
    Current() = nullptr;
  }
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  std::vector<Line> lines() const {
    std::lock_guard<std::mutex> hold(Lock());
    return lines_;
  }

  // How many lines contain the text.
  size_t Count(const std::string& text) const {
    size_t count = 0;
    for (const Line& line : lines())
      if (line.text.find(text) != std::string::npos) ++count;
    return count;
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static ScopedLogCapture*& Current() {
    static ScopedLogCapture* current = nullptr;
    return current;
  }
  static bool Handle(int severity, const char*, int, size_t message_start, const std::string& str) {
    std::lock_guard<std::mutex> hold(Lock());
    if (!Current()) return false;
    std::string text = str.substr(message_start);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    Current()->lines_.push_back({severity, text, str});
    return true;
  }

  logging::LogMessageHandlerFunction previous_;
  std::vector<Line> lines_;  // Guarded by Lock().
};

}  // namespace base

#endif  // BASE_TEST_SCOPED_LOG_CAPTURE_H_

// Where a synthetic camera notes when it hands each picture over: one line per picture,
// "<frame number> <monotonic microseconds>", appended to a file. The clock is the system's
// monotonic one (CLOCK_MONOTONIC, which steady_clock reads here), the same in every process of
// the machine and never stepped: a latency measurement matches these times with the arrival
// times its receivers record on that clock; the frame number is the one the picture carries in
// its code rows. A synthetic microphone notes the sound it loses the same way, the number
// being the sample frames lost.
#ifndef PLATFORM_DSHOW_FRAME_TIME_LOG_H_
#define PLATFORM_DSHOW_FRAME_TIME_LOG_H_

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace dshow {

class FrameTimeLog {
 public:
  // Opens `path` for appending; when it cannot be opened, Write does nothing.
  explicit FrameTimeLog(const std::string& path);
  ~FrameTimeLog();
  FrameTimeLog(const FrameTimeLog&) = delete;
  FrameTimeLog& operator=(const FrameTimeLog&) = delete;

  bool is_open() const { return file_ != nullptr; }
  // Written through at once, so a reader sees every line of a process that was killed.
  void Write(int64_t frame_number, std::chrono::steady_clock::time_point at);

 private:
  std::FILE* file_;
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_FRAME_TIME_LOG_H_

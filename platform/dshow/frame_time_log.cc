/*
 * Appends one line per call to a stream opened at construction and flushes it each time; a failed
 * open leaves the stream null, and writing and closing are then skipped.
 */
#include "platform/dshow/frame_time_log.h"

#include <cinttypes>

namespace dshow {

// "a" puts each write at the file's end; "e" closes the descriptor on exec.
FrameTimeLog::FrameTimeLog(const std::string& path) : file_(std::fopen(path.c_str(), "ae")) {}

FrameTimeLog::~FrameTimeLog() {
  if (file_) std::fclose(file_);
}

void FrameTimeLog::Write(int64_t frame_number, std::chrono::steady_clock::time_point at) {
  if (!file_) return;
  const int64_t micros =
      std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
  std::fprintf(file_, "%" PRId64 " %" PRId64 "\n", frame_number, micros);
  std::fflush(file_);
}

}  // namespace dshow

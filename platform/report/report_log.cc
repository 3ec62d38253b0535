#include "platform/report/report_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace report {

ReportLog& ReportLog::Get() {
  static ReportLog* log = new ReportLog();  // calls may come while the process exits
  return *log;
}

void ReportLog::Append(const std::function<std::string(std::int64_t sequence)>& build) {
  const char* path = std::getenv("SORVETIL_REPORT_LOG");
  if (!path || !*path)
    return;
  std::lock_guard<std::mutex> hold(lock_);
  const std::string line = build(++sequence_);
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    return;  // a report that cannot be written is dropped; the caller never knows
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace report

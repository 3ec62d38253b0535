#ifndef PLATFORM_REPORT_REPORT_LOG_H_
#define PLATFORM_REPORT_REPORT_LOG_H_

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace report {

// Where the calls go: the file named by SORVETIL_REPORT_LOG (read at each call, so a test can
// point it anywhere), appended one line per call with a single write, so lines of threads and
// processes never interleave. Nothing is written when the variable is unset or empty.
class ReportLog {
 public:
  static ReportLog& Get();

  // `build` makes one finished JSON object with its newline from the call's sequence number,
  // which orders the calls of this process; lines reach the file in that order.
  void Append(const std::function<std::string(std::int64_t sequence)>& build);

  // For a crash handler, which may neither allocate nor wait: PrepareForCrashedContext, called
  // beforehand, reads the destination; AppendInCrashedContext then writes
  // {"call":call,"seq":n,"pid":p,name:value} built in a stack buffer, and only when the lock
  // is free at once (the crashed thread may hold it). False when nothing was written.
  void PrepareForCrashedContext();
  bool AppendInCrashedContext(const char* call, const char* name, const char* value);

 private:
  ReportLog() = default;

  std::mutex lock_;
  std::int64_t sequence_ = 0;  // guarded by lock_
  // Written by PrepareForCrashedContext before any crash can read it.
  char crash_destination_[4096] = {};
};

}  // namespace report

#endif  // PLATFORM_REPORT_REPORT_LOG_H_

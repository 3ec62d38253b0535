/*
 * Reads a process's CPU time and memory figures from /proc and turns CPU time into a usage
 * percentage. GetCPUUsage compares the present reading with the one kept from its previous call,
 * so its result covers the time between two calls and each successful call moves the starting
 * point. The CPU and wall clocks are callable sources, which lets a second constructor replace
 * them. The memory getters keep no state and read the status text anew at each call.
 */
#include "base/process/process_metrics.h"

#include <time.h>
#include <unistd.h>

#include <string>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/process/sys_info.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"

namespace base {

namespace {

std::string ProcFile(ProcessHandle process, const char* name) {
  return "/proc/" + IntToString(process) + "/" + name;
}

// utime and stime of /proc/<pid>/stat. The command name in parentheses may hold blanks and
// parentheses itself, so fields are counted from the last ')'.
int64_t ReadCpuTimeMicroseconds(ProcessHandle process) {
  std::string stat;
  if (!ReadFileToString(FilePath(ProcFile(process, "stat")), &stat)) return -1;
  // A name such as "a) b" would shift the fields if the search stopped at the first parenthesis.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::vector<std::string> fields =
      SplitString(StringPiece(stat).substr(close + 1), ' ', TRIM_WHITESPACE,
                  SPLIT_WANT_NONEMPTY);
  // After the name: state(0) ppid pgrp session tty tpgid flags minflt cminflt majflt
  // cmajflt utime(11) stime(12).
  if (fields.size() < 13) return -1;
  int64_t utime = 0;
  int64_t stime = 0;
  if (!StringToInt64(fields[11], &utime) || !StringToInt64(fields[12], &stime)) return -1;
  long ticks = ::sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return -1;
  // Multiplying before dividing keeps fractions of a second: 250 ticks at 100 per second give
  // 2500000 microseconds.
  return (utime + stime) * 1000000 / ticks;
}

// A "Name:   123 kB" line of /proc/<pid>/status, in bytes.
size_t ReadStatusKilobytes(ProcessHandle process, StringPiece key) {
  std::string status;
  if (!ReadFileToString(FilePath(ProcFile(process, "status")), &status)) return 0;
  for (const std::string& line : SplitString(status, '\n', KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY)) {
    // The colon must follow the key directly, so a longer name that merely begins with the key
    // does not match.
    if (StringPiece(line).substr(0, key.size()) != key || line.size() <= key.size() ||
        line[key.size()] != ':') {
      continue;
    }
    std::vector<std::string> parts = SplitString(StringPiece(line).substr(key.size() + 1), ' ',
                                                 TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY);
    uint64_t kilobytes = 0;
    if (parts.empty() || !StringToUint64(parts[0], &kilobytes)) return 0;
    // A line with 123 kB gives 123 * 1024 = 125952 bytes. A result of 0 also stands for an
    // unreadable file or a missing line.
    return static_cast<size_t>(kilobytes * 1024);
  }
  return 0;
}

int64_t MonotonicMicroseconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

}  // namespace

// The share is of all processors together: 500000 us of CPU time in 1000000 us on 4 processors is
// 12.5. Zero or negative input gives 0, which also avoids dividing by zero.
double CpuUsagePercent(int64_t cpu_delta_us, int64_t wall_delta_us, int processors) {
  if (wall_delta_us <= 0 || cpu_delta_us <= 0 || processors <= 0) return 0.0;
  return static_cast<double>(cpu_delta_us) * 100.0 / static_cast<double>(wall_delta_us) /
         processors;
}

// The process id is captured by value, so the source does not depend on this object's address.
ProcessMetrics::ProcessMetrics(ProcessHandle process)
    : process_(process),
      cpu_time_([process] { return ReadCpuTimeMicroseconds(process); }),
      wall_time_(MonotonicMicroseconds),
      processors_(SysInfo::NumberOfProcessors()) {}

ProcessMetrics::ProcessMetrics(MicrosecondsSource cpu_time, MicrosecondsSource wall_time,
                               int processors)
    : cpu_time_(std::move(cpu_time)), wall_time_(std::move(wall_time)), processors_(processors) {}

std::unique_ptr<ProcessMetrics> ProcessMetrics::CreateProcessMetrics(ProcessHandle process) {
  return std::unique_ptr<ProcessMetrics>(new ProcessMetrics(process));
}

std::unique_ptr<ProcessMetrics> ProcessMetrics::CreateCurrentProcessMetrics() {
  return CreateProcessMetrics(::getpid());
}

double ProcessMetrics::GetCPUUsage() {
  int64_t cpu = cpu_time_();
  int64_t wall = wall_time_();
  // A failed reading leaves the stored sample alone, so the next good one is measured from the
  // last good one.
  if (cpu < 0) return 0.0;
  double usage = 0.0;
  // A negative stored value means there is no earlier sample, so the first call returns 0 and only
  // sets the starting point.
  if (last_cpu_us_ >= 0) usage = CpuUsagePercent(cpu - last_cpu_us_, wall - last_wall_us_,
                                                 processors_);
  last_cpu_us_ = cpu;
  last_wall_us_ = wall;
  return usage;
}

int64_t ProcessMetrics::GetCumulativeCPUUsageMicroseconds() const {
  // A failed reading comes through as -1, unlike GetCPUUsage, which reports 0.
  return cpu_time_();
}

size_t ProcessMetrics::GetWorkingSetSize() const {
  return ReadStatusKilobytes(process_, "VmRSS");
}

// VmHWM is the highest resident size the process has reached, while VmRSS above is the present
// one.
size_t ProcessMetrics::GetPeakWorkingSetSize() const {
  return ReadStatusKilobytes(process_, "VmHWM");
}

}  // namespace base

// CPU and memory figures of one process, read from /proc.
#ifndef BASE_PROCESS_PROCESS_METRICS_H_
#define BASE_PROCESS_PROCESS_METRICS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/process/process_handle.h"

namespace base {

// Percent of all processors' time that `cpu_delta_us` of process time is in
// `wall_delta_us` of wall time on `processors` processors; 0 when no time passed.
double CpuUsagePercent(int64_t cpu_delta_us, int64_t wall_delta_us, int processors);

class ProcessMetrics {
 public:
  // Sources of the two clocks, in microseconds; tests give their own.
  using MicrosecondsSource = std::function<int64_t()>;

  static std::unique_ptr<ProcessMetrics> CreateProcessMetrics(ProcessHandle process);
  static std::unique_ptr<ProcessMetrics> CreateCurrentProcessMetrics();
  ProcessMetrics(MicrosecondsSource cpu_time, MicrosecondsSource wall_time, int processors);

  // Share of all processors used by the process since the previous call, in percent; the
  // first call answers 0. Not thread-safe: one caller keeps one object.
  double GetCPUUsage();

  // User plus system time the process has used so far, in microseconds; -1 when unknown.
  int64_t GetCumulativeCPUUsageMicroseconds() const;
  // Resident memory now and at its peak, in bytes; 0 when unknown.
  size_t GetWorkingSetSize() const;
  size_t GetPeakWorkingSetSize() const;

 private:
  explicit ProcessMetrics(ProcessHandle process);

  ProcessHandle process_ = kNullProcessHandle;
  MicrosecondsSource cpu_time_;
  MicrosecondsSource wall_time_;
  int processors_;
  int64_t last_cpu_us_ = -1;
  int64_t last_wall_us_ = 0;
};

}  // namespace base

#endif  // BASE_PROCESS_PROCESS_METRICS_H_

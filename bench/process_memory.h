// The resident memory of this process, as the kernel counts it, for the benchmarks that show
// a run's memory over time.
#ifndef BENCH_PROCESS_MEMORY_H_
#define BENCH_PROCESS_MEMORY_H_

#include <cstdlib>
#include <fstream>
#include <string>

namespace sorvetil::bench {

// VmRSS and VmHWM (peak) of this process, in KiB; -1 when /proc does not say.
inline void ReadMemory(long* rss_kib, long* peak_kib) {
  std::ifstream status("/proc/self/status");
  std::string line;
  *rss_kib = *peak_kib = -1;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0)
      *rss_kib = std::strtol(line.c_str() + 6, nullptr, 10);
    else if (line.rfind("VmHWM:", 0) == 0)
      *peak_kib = std::strtol(line.c_str() + 6, nullptr, 10);
  }
}

}  // namespace sorvetil::bench

#endif  // BENCH_PROCESS_MEMORY_H_

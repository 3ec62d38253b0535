#include "base/process/process_metrics.h"

#include <sys/resource.h>
#include <time.h>

#include <cstdlib>
#include <deque>
#include <sstream>

#include "base/process/sys_info.h"
#include "base/process/tool_output_for_testing.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(ProcessMetricsTest, CpuUsageIsShareOfAllProcessorsSinceLastCall) {
  // Samples of (process CPU time, wall time) in microseconds, handed out in order.
  std::deque<int64_t> cpu = {1000000, 1500000, 3500000, 3500000, 3500000};
  std::deque<int64_t> wall = {0, 1000000, 2000000, 3000000, 3000000};
  auto next = [](std::deque<int64_t>* values) {
    return [values] {
      int64_t value = values->front();
      values->pop_front();
      return value;
    };
  };
  ProcessMetrics metrics(next(&cpu), next(&wall), 4);
  EXPECT_EQ(0.0, metrics.GetCPUUsage());   // First measurement.
  EXPECT_EQ(12.5, metrics.GetCPUUsage());  // 0.5 s of 4 processor-seconds.
  EXPECT_EQ(50.0, metrics.GetCPUUsage());  // 2 s of 4.
  EXPECT_EQ(0.0, metrics.GetCPUUsage());   // Idle.
  EXPECT_EQ(0.0, metrics.GetCPUUsage());   // No wall time passed: no division by zero.
  EXPECT_EQ(25.0, CpuUsagePercent(1000, 1000, 4));
  EXPECT_EQ(0.0, CpuUsagePercent(1000, 1000, 0));
}

TEST(ProcessMetricsTest, OwnProcessFiguresAgreeWithTheKernelsOtherReports) {
  std::unique_ptr<ProcessMetrics> metrics = ProcessMetrics::CreateCurrentProcessMetrics();
  // Burn some processor time by work, not by the clock.
  volatile uint64_t sink = 0;
  for (uint64_t i = 0; i < 200000000; ++i) sink = sink + i * i;
  struct timespec own;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own);
  int64_t expected = own.tv_sec * 1000000LL + own.tv_nsec / 1000;
  int64_t measured = metrics->GetCumulativeCPUUsageMicroseconds();
  // /proc counts in clock ticks (10 ms), and a little passes between the two reads.
  EXPECT_NEAR(static_cast<double>(expected), static_cast<double>(measured), 50000.0);

  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  size_t peak = metrics->GetPeakWorkingSetSize();
  // The kernel's figure also holds the image this process replaced by exec (the forked
  // copy of whatever started it, a test runner of any size), so it bounds the peak only
  // from above.
  EXPECT_LE(static_cast<double>(peak),
            static_cast<double>(usage.ru_maxrss) * 1024 + 4.0 * 1024 * 1024);
  // The peak is read after the current figure, since memory may grow between two reads.
  size_t now = metrics->GetWorkingSetSize();
  EXPECT_GT(now, 0u);
  EXPECT_LE(now, metrics->GetPeakWorkingSetSize());
}

TEST(SysInfoTest, AgreesWithPython) {
  ASSERT_TRUE(testing::HaveTool("python3")) << testing::MissingToolText("python3");
  std::istringstream facts(testing::RunPython(
      "import os, platform, sys\n"
      "print(os.sysconf('SC_NPROCESSORS_ONLN'))\n"
      "print(os.sysconf('SC_PAGE_SIZE') * os.sysconf('SC_PHYS_PAGES'))\n"
      "print(platform.system()); print(platform.release()); print(platform.machine())\n"
      "names = [l.split(':', 1)[1].strip() for l in open('/proc/cpuinfo')"
      " if l.split(':')[0].strip() == 'model name']\n"
      "print(names[0] if names else '')\n",
      ""));
  int processors = 0;
  int64_t memory = 0;
  std::string name, release, machine, model;
  facts >> processors >> memory >> name >> release >> machine;
  facts.ignore(1);
  std::getline(facts, model);
  EXPECT_EQ(processors, SysInfo::NumberOfProcessors());
  EXPECT_EQ(memory, SysInfo::AmountOfPhysicalMemory());
  EXPECT_EQ(name, SysInfo::OperatingSystemName());
  EXPECT_EQ(release, SysInfo::OperatingSystemVersion());
  EXPECT_EQ(machine == "i686" ? "x86" : machine, SysInfo::OperatingSystemArchitecture());
  EXPECT_EQ(model, SysInfo::CPUModelName());
  int64_t available = SysInfo::AmountOfAvailablePhysicalMemory();
  EXPECT_GT(available, 0);
  EXPECT_LE(available, memory);
  int32_t major, minor, bugfix;
  SysInfo::OperatingSystemVersionNumbers(&major, &minor, &bugfix);
  EXPECT_EQ(release.substr(0, release.find('.')), std::to_string(major));
}

}  // namespace
}  // namespace base

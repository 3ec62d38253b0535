// CPU seconds of a child program, for the benchmarks that put our code beside an outside
// tool's: the program runs with its output thrown away, and its user and system time come from
// its resource usage.
#ifndef BENCH_VIDEO_PROCESSOR_CHILD_CPU_TIME_H_
#define BENCH_VIDEO_PROCESSOR_CHILD_CPU_TIME_H_

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

inline double SecondsOf(const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; }

inline double SecondsOf(const timeval& user, const timeval& system) {
  return SecondsOf(user) + SecondsOf(system);
}

// User and system CPU seconds apart (a program that reads its input from a file spends system
// time on it that one handed its input in memory does not), and the context switches: waits
// (voluntary) and threads taken off their core (involuntary).
struct CpuTimes {
  double user = 0;
  double system = 0;
  double voluntary = 0;
  double involuntary = 0;
  double total() const { return user + system; }
  double switches() const { return voluntary + involuntary; }
};

inline CpuTimes TimesOf(const rusage& usage) {
  return {SecondsOf(usage.ru_utime), SecondsOf(usage.ru_stime),
          static_cast<double>(usage.ru_nvcsw), static_cast<double>(usage.ru_nivcsw)};
}

// The usage between two readings.
inline CpuTimes operator-(const CpuTimes& end, const CpuTimes& start) {
  return {end.user - start.user, end.system - start.system, end.voluntary - start.voluntary,
          end.involuntary - start.involuntary};
}

// {-1, -1} when the program could not run or failed.
inline CpuTimes ChildCpuTimes(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return {-1, -1, 0, 0};
  return TimesOf(usage);
}

// < 0 when the program could not run or failed.
inline double ChildCpuSeconds(const std::vector<std::string>& arguments) {
  const CpuTimes times = ChildCpuTimes(arguments);
  return times.user < 0 ? -1 : times.total();
}

// CPU seconds this process has used so far, user and system apart.
inline CpuTimes OwnCpuTimes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return TimesOf(usage);
}

inline double OwnCpuSeconds() { return OwnCpuTimes().total(); }

// Runs a shell command quietly; true when it succeeded.
inline bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace bench

#endif  // BENCH_VIDEO_PROCESSOR_CHILD_CPU_TIME_H_

// One started service program, as a real separate process with the environment of the test.
// Its stderr goes to a file beside it; every wait is bounded, and the destructor kills and
// reaps the process if it still runs.
#ifndef TESTING_SERVICE_HARNESS_SERVICE_PROCESS_H_
#define TESTING_SERVICE_HARNESS_SERVICE_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace service_harness {

// How long a service may take to reach a step of its start (its channel's hello, its device
// lists, a log line) or to end: well under a second on a quiet machine, but 14-31 s were seen
// beside heavy load (a load average of 70 on six cores), and twenty sanitized services
// starting at once take longer than one.
inline constexpr std::chrono::milliseconds kServiceWait{90000};

class ServiceProcess {
 public:
  using Duration = std::chrono::milliseconds;

  // Starts `program` with `args`; `extra_env` is added to this process's environment.
  ServiceProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& extra_env = {});
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }

  // The exit code when the process ended by itself in time; nothing when it still runs (or
  // was killed by a signal, see exited_by_signal).
  std::optional<int> WaitForExit(Duration wait);
  bool exited_by_signal() const { return signalled_; }
  bool running();

  // SIGKILL, as a crash would end it.
  void Kill();

  std::string Stderr() const;

 private:
  bool Reap(int options);

  pid_t pid_ = -1;
  bool reaped_ = false;
  bool signalled_ = false;
  int exit_code_ = -1;
  std::string stderr_path_;
};

// The file's content; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Waits until the file contains `text` `count` times; false after `wait`.
bool WaitForFileText(const std::string& path, const std::string& text, int count,
                     std::chrono::milliseconds wait);

// How often `text` occurs in `haystack`.
int CountOccurrences(const std::string& haystack, const std::string& text);

}  // namespace service_harness

#endif  // TESTING_SERVICE_HARNESS_SERVICE_PROCESS_H_

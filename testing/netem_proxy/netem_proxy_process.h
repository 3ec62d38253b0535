// Runs netem_proxy as a child process of a test: starts it, reads the port it announces, and
// ends it on teardown with a bounded wait. The child also dies with the test process, so a
// crashed test leaves no proxy behind.
#ifndef TESTING_NETEM_PROXY_NETEM_PROXY_PROCESS_H_
#define TESTING_NETEM_PROXY_NETEM_PROXY_PROCESS_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/netem_proxy/direction.h"
#include "testing/netem_proxy/relay_counters.h"

namespace sorvetil::netem {

class NetemProxyProcess {
 public:
  static constexpr int kStartTimeoutMs = 10000;
  static constexpr int kStopTimeoutMs = 5000;

  NetemProxyProcess() = default;
  ~NetemProxyProcess();
  NetemProxyProcess(const NetemProxyProcess&) = delete;
  NetemProxyProcess& operator=(const NetemProxyProcess&) = delete;

  // Starts the proxy with `args` (its flags, --target-port among them) and waits at most
  // kStartTimeoutMs for the announcement. False, with the reason, when it did not come.
  bool Start(const std::vector<std::string>& args, std::string* error = nullptr);
  // Waits at most `timeout_ms` for the proxy to end by itself (--max-packets, --max-seconds).
  // True when it has ended; its output is then complete.
  bool WaitForExit(int timeout_ms);
  // SIGTERM, at most kStopTimeoutMs of waiting, then SIGKILL. Nothing when not running.
  void Stop();

  bool running() const { return pid_ > 0; }
  uint16_t port() const { return port_; }
  // UDP mode: the port the target sees the first client's datagrams come from.
  uint16_t upstream_port() const { return upstream_port_; }

  // After the proxy ended: its exit status (-1 when a signal ended it) and what it printed on
  // standard output after the announcement.
  int exit_code() const { return exit_code_; }
  const std::string& output() const { return output_; }
  // The counters it printed at exit; nullopt when there is no such line.
  std::optional<DirectionCounters> Counters(Direction direction) const;

 private:
  // Reads one line of the announcement; empty when none came before `deadline_ms`.
  std::string ReadLine(int64_t deadline_ms);
  // Takes the rest of standard output after the child ended (bounded).
  void CollectOutput();
  void Reaped(int status);

  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::string pending_;  // read but not yet taken as a line
  uint16_t port_ = 0;
  uint16_t upstream_port_ = 0;
  int exit_code_ = -1;
  std::string output_;
};

}  // namespace sorvetil::netem

#endif  // TESTING_NETEM_PROXY_NETEM_PROXY_PROCESS_H_

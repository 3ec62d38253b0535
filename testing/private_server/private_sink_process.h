// Runs the private_sink program as a child of a benchmark or test: starts it with its flags,
// learns its port, and after the connection has ended reads its summary.
#ifndef TESTING_PRIVATE_SERVER_PRIVATE_SINK_PROCESS_H_
#define TESTING_PRIVATE_SERVER_PRIVATE_SINK_PROCESS_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/private_server/sink_server.h"

namespace sorvetil::private_server {

class PrivateSinkProcess {
 public:
  static constexpr int kStartTimeoutMs = 10000;

  PrivateSinkProcess() = default;
  ~PrivateSinkProcess();
  PrivateSinkProcess(const PrivateSinkProcess&) = delete;
  PrivateSinkProcess& operator=(const PrivateSinkProcess&) = delete;

  // Starts the sink with `args` (its flags) and waits for its port.
  bool Start(const std::vector<std::string>& args, std::string* error = nullptr);
  uint16_t tcp_port() const { return tcp_port_; }

  // Waits at most `timeout_ms` for the summary the sink prints when its connection ended; once
  // it came the sink is ended. nullopt when none came in time (the sink then keeps running, so
  // a later call may still get it) or it could not be read.
  std::optional<SinkSummary> WaitForSummary(int timeout_ms);

  // Ends the sink (SIGTERM, a bounded wait, SIGKILL). Nothing when it is not running.
  void Stop();

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::string pending_;
  uint16_t tcp_port_ = 0;
};

// The summary of a PRIVATE_SINK_SUMMARY line's JSON; nullopt when it is not one.
std::optional<SinkSummary> ParseSummaryJson(const std::string& text);

}  // namespace sorvetil::private_server

#endif  // TESTING_PRIVATE_SERVER_PRIVATE_SINK_PROCESS_H_

// The C++ sink's socket side: listens on 127.0.0.1, serves one publisher connection through a
// PrivateSinkSession, optionally stops reading for a while once some payload has come (the
// publisher's queue then fills) and reads as fast as it can afterwards, and sums up what came
// and when. Every wait is bounded by the lifetime.
#ifndef TESTING_PRIVATE_SERVER_SINK_SERVER_H_
#define TESTING_PRIVATE_SERVER_SINK_SERVER_H_

#include <cstdint>
#include <string>

#include "testing/private_server/private_sink_session.h"

namespace sorvetil::private_server {

struct SinkOptions {
  SinkMode mode = SinkMode::kPrivate;
  std::string sink_path;  // The payloads are appended here when not empty.
  // Once this many payload bytes came, reading stops for stall_ms (0: never).
  uint64_t stall_after_bytes = 0;
  int stall_ms = 0;
  // Once this many payload bytes came, the sink ends the connection itself (0: it waits for the
  // publisher to end it), so that a caller learns from the summary that all has arrived.
  uint64_t end_after_bytes = 0;
  // A fixed receive buffer, so that a stall pushes back on the sender at once (the kernel
  // would otherwise grow it to megabytes).
  int receive_buffer_kib = 256;
  int max_seconds = 600;
};

struct SinkSummary {
  SinkCounts counts;
  std::string error;      // the protocol's, empty when sound
  std::string flv_error;  // the payload stream's, empty when sound
  // CLOCK_MONOTONIC seconds (the same clock in every process here); 0 when it did not happen.
  double first_byte_s = 0;
  double last_byte_s = 0;
  double stall_start_s = 0;
  double stall_end_s = 0;
};

// CLOCK_MONOTONIC in seconds: the clock of the summary's times, the same in every process.
double MonotonicSeconds();

// The summary as one line of JSON.
std::string SummaryJson(const SinkSummary& summary);

class SinkServer {
 public:
  explicit SinkServer(const SinkOptions& options) : options_(options) {}
  ~SinkServer();
  SinkServer(const SinkServer&) = delete;
  SinkServer& operator=(const SinkServer&) = delete;

  // Binds a free port on 127.0.0.1; false with the reason.
  bool Listen(std::string* error);
  uint16_t port() const { return port_; }
  // Accepts one connection and serves it until it ends, breaks the protocol or the lifetime
  // runs out.
  SinkSummary ServeOne();

 private:
  // Serves the accepted connection `fd` until it ends; fills `summary`.
  void Serve(int fd, double deadline_s, SinkSummary* summary);

  const SinkOptions options_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace sorvetil::private_server

#endif  // TESTING_PRIVATE_SERVER_SINK_SERVER_H_

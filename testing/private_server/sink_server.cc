/*
 * Accepts one TCP connection on the loopback interface, runs its bytes through a
 * PrivateSinkSession and reports the outcome as a SinkSummary, which SummaryJson turns into text.
 * Listen has to succeed before ServeOne, which waits for the publisher and leaves the reading to
 * Serve. A single deadline covers both the wait and the connection. Failures of the sink itself go
 * to summary.error first, and the session's protocol error is used only if that is still empty.
 */
#include "testing/private_server/sink_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "json/json.h"
#include "testing/peer_process/json_text.h"

namespace sorvetil::private_server {

namespace {

constexpr size_t kReadSize = 256 * 1024;

int MillisecondsUntil(double deadline_s) {
  // Rounded up, so that 0.4 ms left waits 1 ms instead of timing out early. The floor of 0 matters
  // because poll takes a negative time-out as no limit.
  return static_cast<int>(std::max(0.0, std::ceil((deadline_s - MonotonicSeconds()) * 1000)));
}

// Waits for `events` on `fd` until the deadline; false on time-out or failure.
bool WaitFor(int fd, short events, double deadline_s) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, MillisecondsUntil(deadline_s));
    // After a signal the wait is worked out again from the absolute deadline, so interruptions do
    // not lengthen it.
    if (ready < 0 && errno == EINTR)
      continue;
    return ready > 0;
  }
}

bool SendAll(int fd, const std::string& bytes, double deadline_s) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; otherwise SIGPIPE
    // could end the process.
    const ssize_t put = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR)
      continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLOUT, deadline_s))
      continue;
    if (put <= 0)
      return false;
    sent += static_cast<size_t>(put);
  }
  return true;
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

double MonotonicSeconds() {
  // Monotonic time does not jump when the wall clock is set, but its origin is arbitrary: the
  // values only make sense against each other.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

std::string SummaryJson(const SinkSummary& summary) {
  Json::Value value(Json::objectValue);
  const SinkCounts& counts = summary.counts;
  value["bytes_in"] = Json::UInt64(counts.bytes_in);
  value["requests"] = Json::UInt64(counts.requests);
  value["data_packets"] = Json::UInt64(counts.data_packets);
  value["payload_bytes"] = Json::UInt64(counts.payload_bytes);
  value["audio_tags"] = Json::UInt64(counts.audio_tags);
  value["video_tags"] = Json::UInt64(counts.video_tags);
  value["script_tags"] = Json::UInt64(counts.script_tags);
  value["error"] = summary.error;
  value["flv_error"] = summary.flv_error;
  value["first_byte_s"] = summary.first_byte_s;
  value["last_byte_s"] = summary.last_byte_s;
  value["stall_start_s"] = summary.stall_start_s;
  value["stall_end_s"] = summary.stall_end_s;
  return peer_process::ToJson(value);
}

SinkServer::~SinkServer() {
  if (listen_fd_ >= 0)
    close(listen_fd_);
}

bool SinkServer::Listen(std::string* error) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // Set before listening, so that the accepted socket inherits it before its handshake and
  // its window never grows past it.
  const int receive_buffer = options_.receive_buffer_kib * 1024;
  if (listen_fd_ >= 0)
    setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
  // The port in the zeroed address is 0, so the kernel picks a free one at bind, and getsockname
  // reads it back for port_.
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listen_fd_, 4) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    *error = std::string("listening on 127.0.0.1: ") + std::strerror(errno);
    return false;
  }
  port_ = ntohs(address.sin_port);
  return true;
}

SinkSummary SinkServer::ServeOne() {
  SinkSummary summary;
  // Fixed before the wait: with max_seconds of 10 and a publisher that arrives after 4, about 6
  // seconds are left for the connection.
  const double deadline_s = MonotonicSeconds() + options_.max_seconds;
  if (!WaitFor(listen_fd_, POLLIN, deadline_s)) {
    summary.error = "no connection within the lifetime";
    return summary;
  }
  const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    summary.error = std::string("accept: ") + std::strerror(errno);
    return summary;
  }
  const int on = 1;
  // Keeps Nagle's algorithm from holding back the small answer.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  Serve(fd, deadline_s, &summary);
  close(fd);
  return summary;
}

void SinkServer::Serve(int fd, double deadline_s, SinkSummary* summary) {
  std::unique_ptr<FILE, FileCloser> sink;
  if (!options_.sink_path.empty()) {
    // Append mode keeps what the file already holds.
    sink.reset(std::fopen(options_.sink_path.c_str(), "ab"));
    if (!sink) {
      summary->error = "cannot open " + options_.sink_path + ": " + std::strerror(errno);
      return;
    }
  }
  PrivateSinkSession session(options_.mode, [&](const uint8_t* data, size_t size) {
    // The callback cannot stop the session, so it leaves the error for the loop to find after Feed
    // returns.
    if (sink && std::fwrite(data, 1, size, sink.get()) != size && summary->error.empty())
      summary->error = "short write to " + options_.sink_path;
  });
  std::vector<uint8_t> buffer(kReadSize);
  std::string reply;
  for (;;) {
    // A nonzero stall_start_s marks the stall as done, so it happens once. Nothing is read while
    // it sleeps, so a publisher that keeps sending fills the receive buffer and is held up by TCP
    // flow control. The threshold is compared between reads: with 1000 set and counts going from
    // 900 to 1500, the stall begins at 1500.
    if (options_.stall_ms > 0 && summary->stall_start_s == 0 &&
        options_.stall_after_bytes > 0 &&
        session.counts().payload_bytes >= options_.stall_after_bytes) {
      summary->stall_start_s = MonotonicSeconds();
      std::this_thread::sleep_for(std::chrono::milliseconds(options_.stall_ms));
      summary->stall_end_s = MonotonicSeconds();
    }
    if (!WaitFor(fd, POLLIN, deadline_s)) {
      summary->error = "the connection outlived the sink's lifetime";
      break;
    }
    const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      // Finish's result is not needed here, because its error is picked up from session.error()
      // below.
      session.Finish();
      break;
    }
    const double now = MonotonicSeconds();
    if (summary->first_byte_s == 0)
      summary->first_byte_s = now;
    summary->last_byte_s = now;
    // Feed appends, so without this an earlier answer would be sent again.
    reply.clear();
    const bool sound = session.Feed(buffer.data(), static_cast<size_t>(got), &reply);
    // Sent before `sound` is looked at: a valid request ahead of a fault in the same read still
    // gets its answer.
    if (!reply.empty() && !SendAll(fd, reply, deadline_s) && summary->error.empty())
      summary->error = "the answer could not be written";
    if (!sound || !summary->error.empty())
      break;
    if (options_.end_after_bytes > 0 &&
        session.counts().payload_bytes >= options_.end_after_bytes) {
      session.Finish();
      break;
    }
  }
  // Reached from each exit of the loop, so the counts are reported after a refusal or time-out
  // too.
  summary->counts = session.counts();
  if (summary->error.empty())
    summary->error = session.error();
  summary->flv_error = session.flv_error();
}

}  // namespace sorvetil::private_server

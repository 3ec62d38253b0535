// Reading the lines a child program prints on a pipe, bounded in time. Header-only so that the
// netem proxy's starter, which does not link this folder's library, shares it too.
#ifndef TESTING_PEER_PROCESS_CHILD_OUTPUT_H_
#define TESTING_PEER_PROCESS_CHILD_OUTPUT_H_

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

namespace sorvetil::peer_process {

// Appends what `fd` delivers to `pending` until it holds a whole line. False when no line is
// complete within `timeout_ms`, or the pipe ended or failed first; what came stays in `pending`.
inline bool ReadUntilNewline(int fd, int64_t timeout_ms, std::string* pending) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (pending->find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[512];
    const ssize_t got = read(fd, chunk, sizeof(chunk));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    pending->append(chunk, static_cast<size_t>(got));
  }
  return true;
}

}  // namespace sorvetil::peer_process

#endif  // TESTING_PEER_PROCESS_CHILD_OUTPUT_H_

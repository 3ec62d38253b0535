#ifndef PLATFORM_WINSTUB_UNIX_SOCKET_H_
#define PLATFORM_WINSTUB_UNIX_SOCKET_H_

#include <string>

#include "platform/winstub/scoped_fd.h"

namespace winstub {

// Stream sockets named by a file in a folder. A folder path too long for a socket address is
// reached through /proc/self/fd of an open descriptor of the folder, so any runtime folder works.

// A listening, non-blocking socket bound to `dir`/`name`, which appears only once the socket
// listens; invalid with errno set on failure (EADDRINUSE when `name` is taken).
ScopedFd ListenOnPath(const std::string& dir, const std::string& name);

// Starts a non-blocking connect to `dir`/`name`. Returns the socket on success (a Unix socket
// connects at once or not at all) and 0 in `*error`; otherwise an invalid descriptor and the
// errno (ECONNREFUSED for a socket nobody listens on, ENOENT for no file, EAGAIN for a full
// backlog).
ScopedFd ConnectToPath(const std::string& dir, const std::string& name, int* error);

// Waits until `fd` is ready for `events` (poll flags) or `deadline_ms` (CLOCK_MONOTONIC) has
// passed; true when ready.
bool WaitUntilReady(int fd, short events, long long deadline_ms);
long long MonotonicMs();

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_UNIX_SOCKET_H_

#include "platform/winstub/unix_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace winstub {
namespace {

constexpr char kBindingSuffix[] = ".binding";

// Fills `addr` for dir/name; when the path is too long, `dir_fd` receives the open folder that
// the address reaches through /proc and must stay open until the call is made.
bool MakeAddress(const std::string& dir,
                 const std::string& name,
                 sockaddr_un* addr,
                 socklen_t* len,
                 ScopedFd* dir_fd) {
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  std::string path = dir + "/" + name;
  if (path.size() >= sizeof(addr->sun_path)) {
    dir_fd->reset(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir_fd->is_valid())
      return false;
    path = "/proc/self/fd/" + std::to_string(dir_fd->get()) + "/" + name;
    if (path.size() >= sizeof(addr->sun_path)) {
      errno = ENAMETOOLONG;
      return false;
    }
  }
  std::memcpy(addr->sun_path, path.data(), path.size());
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

}  // namespace

long long MonotonicMs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

ScopedFd ListenOnPath(const std::string& dir, const std::string& name) {
  // Between bind and listen a connect is refused, which a finder in another process takes for
  // a socket left by an ended process and removes. So the socket is bound under a name no
  // finder lists and moves to its own name only once it listens.
  const std::string binding_name = name + kBindingSuffix;
  const std::string binding_path = dir + "/" + binding_name;
  sockaddr_un addr;
  socklen_t len = 0;
  ScopedFd dir_fd;
  if (!MakeAddress(dir, binding_name, &addr, &len, &dir_fd))
    return ScopedFd();
  ScopedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.is_valid())
    return ScopedFd();
  // A binding name left by an ended process that had our name can only be stale.
  ::unlink(binding_path.c_str());
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0)
    return ScopedFd();
  if (::listen(fd.get(), 64) != 0 ||
      ::renameat2(AT_FDCWD, binding_path.c_str(), AT_FDCWD, (dir + "/" + name).c_str(),
                  RENAME_NOREPLACE) != 0) {
    const int error = errno == EEXIST ? EADDRINUSE : errno;
    ::unlink(binding_path.c_str());
    errno = error;
    return ScopedFd();
  }
  return fd;
}

ScopedFd ConnectToPath(const std::string& dir, const std::string& name, int* error) {
  sockaddr_un addr;
  socklen_t len = 0;
  ScopedFd dir_fd;
  if (!MakeAddress(dir, name, &addr, &len, &dir_fd)) {
    *error = errno;
    return ScopedFd();
  }
  ScopedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.is_valid()) {
    *error = errno;
    return ScopedFd();
  }
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), len);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    *error = errno;
    return ScopedFd();
  }
  *error = 0;
  return fd;
}

bool WaitUntilReady(int fd, short events, long long deadline_ms) {
  for (;;) {
    const long long left = deadline_ms - MonotonicMs();
    if (left < 0)
      return false;
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left > 60000 ? 60000 : left));
    if (rc > 0)
      return true;
    if (rc < 0 && errno != EINTR)
      return false;
  }
}

}  // namespace winstub

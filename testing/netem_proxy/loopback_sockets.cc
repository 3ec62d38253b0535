/*
 * Makes and tunes the relays' IPv4 loopback sockets; failures leave their cause in errno, so
 * SystemError has to run before another call changes it.
 */
#include "testing/netem_proxy/loopback_sockets.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sorvetil::netem {

namespace {

constexpr int kSocketBufferBytes = 1048576;

}  // namespace

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int BoundLoopbackSocket(int type, uint16_t port) {
  // Both flags go into the socket call itself, so no fork and exec can inherit the descriptor
  // before close-on-exec is set.
  int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Streams only: on Linux, two UDP sockets that both set SO_REUSEADDR could bind the same port.
  if (type == SOCK_STREAM) {
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  }
  sockaddr_in address = LoopbackAddress(port);
  // With port 0 the kernel picks a free port, which LocalPort can then read back.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // close may overwrite errno, and the caller needs the error from bind.
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

uint16_t LocalPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

void SetLargeBuffers(int fd) {
  // Best effort: the kernel may cap the sizes, which only makes bursts more likely to overflow.
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBufferBytes, sizeof(kSocketBufferBytes));
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBufferBytes, sizeof(kSocketBufferBytes));
}

void CloseSocket(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace sorvetil::netem

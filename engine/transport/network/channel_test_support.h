// Helpers shared by the channel tests: loopback peers on 127.0.0.1, bounded waits on sockets
// and control packets with a checkable payload.
#ifndef ENGINE_TRANSPORT_NETWORK_CHANNEL_TEST_SUPPORT_H_
#define ENGINE_TRANSPORT_NETWORK_CHANNEL_TEST_SUPPORT_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace network {
namespace channel_testing {

// Every wait of these tests gives up after this long; none is expected to come near it.
constexpr int kWaitMilliseconds = 5000;

class ScopedFd {
 public:
  ScopedFd() = default;
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(ScopedFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ScopedFd& operator=(ScopedFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0)
      close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

inline uint16_t LocalPort(int fd) {
  sockaddr_in address = {};
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// A socket of `type` bound to 127.0.0.1 on a port of the kernel's choice.
inline ScopedFd BindLoopback(int type, uint16_t* port) {
  ScopedFd fd(socket(AF_INET, type, 0));
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    return ScopedFd();
  *port = LocalPort(fd.get());
  return fd;
}

inline ScopedFd ListenTcp(uint16_t* port) {
  ScopedFd fd = BindLoopback(SOCK_STREAM, port);
  if (!fd.valid() || listen(fd.get(), 4) != 0)
    return ScopedFd();
  return fd;
}

// True once `fd` reports one of `events` (errors and hang-ups always count).
inline bool WaitFor(int fd, short events, int timeout_ms = kWaitMilliseconds) {
  pollfd watch = {fd, events, 0};
  return poll(&watch, 1, timeout_ms) > 0;
}

inline int ReadableBytes(int fd) {
  int count = 0;
  ioctl(fd, FIONREAD, &count);
  return count;
}

inline bool WriteAll(int fd, const void* data, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  while (length > 0) {
    ssize_t written = send(fd, bytes, length, MSG_NOSIGNAL);
    if (written <= 0)
      return false;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

inline void PutBe32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

inline uint32_t GetBe32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) << 24 | static_cast<uint32_t>(in[1]) << 16 |
         static_cast<uint32_t>(in[2]) << 8 | in[3];
}

// The 8 header bytes as written by the peer, with any version and length.
inline std::vector<uint8_t> RawHeader(uint8_t version, uint16_t command, uint32_t total_length) {
  std::vector<uint8_t> header = {0xFF, version, static_cast<uint8_t>(command >> 8),
                                 static_cast<uint8_t>(command), 0, 0, 0, 0};
  PutBe32(header.data() + 4, total_length);
  return header;
}

// The payload byte at `index` of a packet made with `seed`.
inline uint8_t PatternByte(uint32_t seed, uint32_t index) {
  return static_cast<uint8_t>(seed * 131u + index * 7u + (index >> 8));
}

// A well-formed control packet of `total_length` bytes (at least 8) whose payload follows the
// pattern of `seed`.
inline std::vector<uint8_t> MakePacket(uint16_t command, uint32_t total_length, uint32_t seed) {
  std::vector<uint8_t> packet = RawHeader(1, command, total_length);
  packet.resize(total_length);
  for (uint32_t i = 8; i < total_length; ++i)
    packet[i] = PatternByte(seed, i - 8);
  return packet;
}

// A channel's send drop percentage, and how many of 1000 sends at that percentage may reach the
// peer: all, about half, none.
struct SendDropCase {
  unsigned percent;
  int fewest_arrived;
  int most_arrived;
};
inline constexpr SendDropCase kSendDropCases[] = {{0, 1000, 1000}, {50, 350, 650}, {100, 0, 0}};

inline std::chrono::steady_clock::time_point Deadline() {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMilliseconds);
}

}  // namespace channel_testing
}  // namespace network

#endif  // ENGINE_TRANSPORT_NETWORK_CHANNEL_TEST_SUPPORT_H_

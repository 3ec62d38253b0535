/*
 * Runs the proxy between a client and a target socket on the loopback address, so that a test can
 * send packets at one end and read them at the other. Start must succeed first, since it opens the
 * sockets and gives the two streams their descriptors. In UDP mode a read returns one datagram; in
 * TCP mode Receive cuts packets out of the byte stream by the length in their header and keeps the
 * rest for the next call. The packet builders at the end make control packets that fit this
 * framing.
 */
#include "testing/netem_proxy/relay_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "testing/netem_proxy/control_packet_bytes.h"
#include "testing/netem_proxy/monotonic_clock.h"

namespace sorvetil::netem {

namespace {

constexpr size_t kHeaderSize = 8;

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Needed because BoundSocket binds to port 0 and the kernel picks the number.
uint16_t BoundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

int BoundSocket(int type) {
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int size = 1048576;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
  sockaddr_in address = Loopback(0);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Takes a point in time, not a duration, so retries after a signal do not lengthen the wait. Once
// it has passed, poll still looks once without blocking. True can also mean a hangup or error,
// which the following recv reports.
bool WaitReadable(int fd, int64_t deadline_ms) {
  for (;;) {
    int64_t left = deadline_ms - MonotonicNowMs();
    pollfd entry{fd, POLLIN, 0};
    int ready = poll(&entry, 1, static_cast<int>(left > 0 ? left : 0));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// Reads bytes 4 to 7 as a big-endian number, so 0, 0, 1, 4 gives 260. The caller must have 8 bytes
// buffered.
uint32_t TotalLength(const std::string& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  return uint32_t{p[4]} << 24 | uint32_t{p[5]} << 16 | uint32_t{p[6]} << 8 | uint32_t{p[7]};
}

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

}  // namespace

RelayHarness::RelayHarness(RelayMode mode) : mode_(mode) {}

RelayHarness::~RelayHarness() {
  proxy_.Stop();
  CloseFd(&client_fd_);
  CloseFd(&target_fd_);
  CloseFd(&listener_fd_);
}

bool RelayHarness::Start(const std::vector<std::string>& args, std::string* error) {
  bool udp = mode_ == RelayMode::kUdp;
  int target = BoundSocket(udp ? SOCK_DGRAM : SOCK_STREAM);
  // The target is bound, and for TCP listening, before the proxy starts, because its port goes on
  // the proxy's command line.
  if (target < 0 || (!udp && listen(target, 4) != 0)) {
    *error = std::string("target socket: ") + std::strerror(errno);
    return false;
  }
  (udp ? target_fd_ : listener_fd_) = target;
  std::vector<std::string> all = {"--mode", udp ? "udp" : "tcp", "--target-port",
                                  std::to_string(BoundPort(target))};
  // The test's flags come last, so a repeated one overrides the value set here.
  all.insert(all.end(), args.begin(), args.end());
  if (!proxy_.Start(all, error)) return false;

  client_fd_ = udp ? BoundSocket(SOCK_DGRAM) : socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client_fd_ < 0) {
    *error = std::string("client socket: ") + std::strerror(errno);
    return false;
  }
  if (!udp) {
    sockaddr_in proxy = Loopback(proxy_.port());
    if (connect(client_fd_, reinterpret_cast<const sockaddr*>(&proxy), sizeof(proxy)) != 0) {
      *error = std::string("connect to the proxy: ") + std::strerror(errno);
      return false;
    }
    // Without this wait accept4 would block for good if the proxy never connected.
    if (!WaitReadable(listener_fd_, MonotonicNowMs() + kWaitMs)) {
      *error = "the proxy did not connect to the target";
      return false;
    }
    target_fd_ = accept4(listener_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (target_fd_ < 0) {
      *error = std::string("accept: ") + std::strerror(errno);
      return false;
    }
  }
  client_.fd = client_fd_;
  target_.fd = target_fd_;
  return true;
}

bool RelayHarness::Send(int fd, const Bytes& packet, uint16_t udp_port) {
  ssize_t sent;
  if (mode_ == RelayMode::kUdp) {
    sockaddr_in to = Loopback(udp_port);
    sent = sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                  sizeof(to));
  } else {
    // Without MSG_NOSIGNAL a closed peer could end the test process with SIGPIPE instead of
    // failing the send.
    sent = send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
  }
  return sent == static_cast<ssize_t>(packet.size());
}

bool RelayHarness::SendFromClient(const Bytes& packet) {
  return Send(client_fd_, packet, proxy_.port());
}

bool RelayHarness::SendFromTarget(const Bytes& packet) {
  // The port matters in UDP mode, where it addresses the proxy's upstream side; in TCP mode Send
  // ignores it.
  return Send(target_fd_, packet, proxy_.upstream_port());
}

std::optional<Bytes> RelayHarness::Receive(Stream* stream, int timeout_ms) {
  int64_t deadline = MonotonicNowMs() + timeout_ms;
  if (mode_ == RelayMode::kUdp) {
    if (!WaitReadable(stream->fd, deadline)) return std::nullopt;
    Bytes datagram(65536);
    ssize_t got = recv(stream->fd, datagram.data(), datagram.size(), MSG_DONTWAIT);
    if (got < 0) return std::nullopt;
    datagram.resize(static_cast<size_t>(got));
    return datagram;
  }
  for (;;) {
    std::string& buffered = stream->buffered;
    // The proxy forwards only whole packets with sound headers; anything else ends the read.
    if (buffered.size() >= kHeaderSize && TotalLength(buffered) < kHeaderSize) return std::nullopt;
    // One recv may bring half a packet or several. With 30 bytes buffered and a length of 12, the
    // first 12 are returned and 18 stay.
    if (buffered.size() >= kHeaderSize && buffered.size() >= TotalLength(buffered)) {
      size_t length = TotalLength(buffered);
      Bytes packet(buffered.begin(), buffered.begin() + static_cast<std::ptrdiff_t>(length));
      buffered.erase(0, length);
      return packet;
    }
    if (!WaitReadable(stream->fd, deadline)) return std::nullopt;
    char chunk[65536];
    ssize_t got = recv(stream->fd, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero means the peer closed the stream; an unfinished packet is then not returned.
    if (got <= 0) return std::nullopt;
    buffered.append(chunk, static_cast<size_t>(got));
  }
}

std::optional<Bytes> RelayHarness::ReceiveAtClient(int timeout_ms) {
  return Receive(&client_, timeout_ms);
}

std::optional<Bytes> RelayHarness::ReceiveAtTarget(int timeout_ms) {
  return Receive(&target_, timeout_ms);
}

std::vector<Bytes> RelayHarness::DrainTarget() {
  // Datagrams the proxy sent are queued at the target before it exits; a stream ends with the
  // proxy's exit, so neither wait runs long.
  int timeout_ms = mode_ == RelayMode::kUdp ? 0 : kWaitMs;
  std::vector<Bytes> packets;
  while (std::optional<Bytes> packet = ReceiveAtTarget(timeout_ms))
    packets.push_back(std::move(*packet));
  return packets;
}

bool RelayHarness::StreamEnds(Stream* stream, int timeout_ms) {
  int64_t deadline = MonotonicNowMs() + timeout_ms;
  for (;;) {
    if (!WaitReadable(stream->fd, deadline)) return false;
    char chunk[4096];
    ssize_t got = recv(stream->fd, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      // A reset counts as an end, just like an orderly close.
      return errno == ECONNRESET;
    }
    // Bytes before the end: the stream did not end where it should have.
    return false;
  }
}

bool RelayHarness::ClientStreamEnds(int timeout_ms) { return StreamEnds(&client_, timeout_ms); }

bool RelayHarness::TargetStreamEnds(int timeout_ms) { return StreamEnds(&target_, timeout_ms); }

void RelayHarness::ShutdownClientWrite() { shutdown(client_fd_, SHUT_WR); }

Bytes MakeControlPacket(uint16_t command, const Bytes& body) {
  // The length field includes the header: a body of 4 bytes gives 12.
  return Concat({ControlHeader(0x01, command, static_cast<uint32_t>(kHeaderSize + body.size())),
                 body});
}

Bytes MakeRtpControlPacket(uint16_t command, uint16_t sequence, size_t payload_size) {
  Bytes body;
  for (uint8_t i = 0; i < 16; ++i) body.push_back(static_cast<uint8_t>(0xA0 + i));  // stream id
  // An RTP header of 12 bytes, with the sequence number split high byte first: 258 becomes 1, 2.
  Bytes rtp = {0x80, 96, static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence),
               0, 0, 0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF};
  body.insert(body.end(), rtp.begin(), rtp.end());
  // The pattern depends on the sequence number, so packets whose low sequence bytes differ also
  // differ in payload; the sums wrap at 256.
  for (size_t i = 0; i < payload_size; ++i) body.push_back(static_cast<uint8_t>(i * 7 + sequence));
  return MakeControlPacket(command, body);
}

uint16_t CommandOf(const Bytes& packet) {
  // Joins bytes 2 and 3, high byte first: 0x02, 0x5A gives 602. A packet too short to hold them
  // gives 0.
  return packet.size() < 4 ? 0 : static_cast<uint16_t>(packet[2] << 8 | packet[3]);
}

}  // namespace sorvetil::netem

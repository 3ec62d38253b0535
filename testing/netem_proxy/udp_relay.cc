#include "testing/netem_proxy/udp_relay.h"

#include <sys/socket.h>

#include <cerrno>

#include "testing/netem_proxy/loopback_sockets.h"

namespace sorvetil::netem {

namespace {

constexpr int kDatagramsPerTurn = 64;
constexpr size_t kMaxDatagram = 65536;

}  // namespace

UdpRelay::UdpRelay(const ProxyOptions& options, const Clock* clock, DropLog* drop_log)
    : Relay(options, clock, drop_log), receive_buffer_(kMaxDatagram) {}

UdpRelay::~UdpRelay() {
  CloseSocket(&listen_fd_);
  CloseSocket(&upstream_fd_);
}

bool UdpRelay::Start(std::string* error) {
  listen_fd_ = BoundLoopbackSocket(SOCK_DGRAM, options().listen_port);
  if (listen_fd_ < 0) {
    *error = SystemError("cannot bind udp 127.0.0.1:" + std::to_string(options().listen_port));
    return false;
  }
  upstream_fd_ = BoundLoopbackSocket(SOCK_DGRAM, 0);
  sockaddr_in target = LoopbackAddress(options().target_port);
  if (upstream_fd_ < 0 ||
      connect(upstream_fd_, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0) {
    *error = SystemError("cannot set up the upstream udp socket");
    return false;
  }
  SetLargeBuffers(listen_fd_);
  SetLargeBuffers(upstream_fd_);
  listen_port_ = LocalPort(listen_fd_);
  upstream_port_ = LocalPort(upstream_fd_);
  return true;
}

void UdpRelay::AddPollEntries(std::vector<pollfd>* entries) {
  if (!accepting_packets()) return;
  entries->push_back(pollfd{listen_fd_, POLLIN, 0});
  entries->push_back(pollfd{upstream_fd_, POLLIN, 0});
}

void UdpRelay::HandlePollResults(const std::vector<pollfd>& entries) {
  for (const pollfd& entry : entries) {
    if (entry.revents == 0) continue;
    if (entry.fd == listen_fd_) ReadDatagrams(listen_fd_, Direction::kForward);
    if (entry.fd == upstream_fd_) ReadDatagrams(upstream_fd_, Direction::kReverse);
  }
}

void UdpRelay::ReadDatagrams(int fd, Direction direction) {
  for (int i = 0; i < kDatagramsPerTurn && accepting_packets(); ++i) {
    sockaddr_in from{};
    socklen_t from_length = sizeof(from);
    ssize_t got = recvfrom(fd, receive_buffer_.data(), receive_buffer_.size(), 0,
                           reinterpret_cast<sockaddr*>(&from), &from_length);
    if (got < 0) {
      // A refused earlier send shows up here on the connected upstream socket; it only means
      // the target was not listening then.
      if (errno == EINTR || errno == ECONNREFUSED) continue;
      return;
    }
    std::vector<uint8_t> bytes(receive_buffer_.begin(), receive_buffer_.begin() + got);
    if (direction == Direction::kForward) {
      client_ = from;
      have_client_ = true;
    }
    Admit(direction, 0, std::move(bytes));
  }
}

bool UdpRelay::Deliver(Direction direction, uint64_t, std::vector<uint8_t> bytes) {
  ssize_t sent;
  if (direction == Direction::kForward) {
    sent = send(upstream_fd_, bytes.data(), bytes.size(), 0);
  } else {
    // An answer before any client spoke has nowhere to go.
    if (!have_client_) return false;
    sent = sendto(listen_fd_, bytes.data(), bytes.size(), 0,
                  reinterpret_cast<const sockaddr*>(&client_), sizeof(client_));
  }
  return sent == static_cast<ssize_t>(bytes.size());
}

}  // namespace sorvetil::netem

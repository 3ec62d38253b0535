/*
 * Relays datagrams between up to kMaxClients clients and one target over loopback sockets. Poll
 * results lead to ReadDatagrams, which pairs each datagram with a client index and passes both to
 * Admit; Deliver takes that index back as the connection number and picks the socket and address
 * from it. Start has to succeed before polling, since it makes the listening socket and the first
 * upstream socket. Entries of clients_ are not removed or reordered, so an index keeps meaning the
 * same client.
 */
#include "testing/netem_proxy/udp_relay.h"

#include <sys/socket.h>

#include <cerrno>

#include "testing/netem_proxy/loopback_sockets.h"

namespace sorvetil::netem {

namespace {

constexpr int kDatagramsPerTurn = 64;
// More than the 65507 payload bytes an IPv4 UDP datagram can hold, so recvfrom never cuts one
// short.
constexpr size_t kMaxDatagram = 65536;

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

}  // namespace

UdpRelay::UdpRelay(const ProxyOptions& options, const Clock* clock, DropLog* drop_log)
    : Relay(options, clock, drop_log), receive_buffer_(kMaxDatagram) {}

UdpRelay::~UdpRelay() {
  CloseSocket(&listen_fd_);
  // This is -1 once a client has taken the socket over; the descriptor is then closed through that
  // client alone.
  CloseSocket(&first_upstream_fd_);
  for (Client& client : clients_) CloseSocket(&client.upstream_fd);
}

int UdpRelay::ConnectedUpstreamSocket() const {
  int fd = BoundLoopbackSocket(SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  sockaddr_in target = LoopbackAddress(options().target_port);
  // Connecting a UDP socket sends nothing. It fixes the peer, so send needs no address and the
  // kernel passes up only datagrams from the target.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0) {
    CloseSocket(&fd);
    return -1;
  }
  SetLargeBuffers(fd);
  return fd;
}

bool UdpRelay::Start(std::string* error) {
  listen_fd_ = BoundLoopbackSocket(SOCK_DGRAM, options().listen_port);
  if (listen_fd_ < 0) {
    *error = SystemError("cannot bind udp 127.0.0.1:" + std::to_string(options().listen_port));
    return false;
  }
  first_upstream_fd_ = ConnectedUpstreamSocket();
  if (first_upstream_fd_ < 0) {
    *error = SystemError("cannot set up the upstream udp socket");
    return false;
  }
  SetLargeBuffers(listen_fd_);
  listen_port_ = LocalPort(listen_fd_);
  upstream_port_ = LocalPort(first_upstream_fd_);
  return true;
}

void UdpRelay::AddPollEntries(std::vector<pollfd>* entries) {
  if (!accepting_packets()) return;
  entries->push_back(pollfd{listen_fd_, POLLIN, 0});
  // The first upstream socket is not polled until a client owns it; what the target sends there
  // earlier waits in the socket's buffer.
  for (const Client& client : clients_) entries->push_back(pollfd{client.upstream_fd, POLLIN, 0});
}

void UdpRelay::HandlePollResults(const std::vector<pollfd>& entries) {
  for (const pollfd& entry : entries) {
    if (entry.revents == 0) continue;
    if (entry.fd == listen_fd_) {
      // The 0 is a placeholder: ClientOf sets the index anew for each forward datagram.
      ReadDatagrams(listen_fd_, Direction::kForward, 0);
      continue;
    }
    // Clients only grow while the results are handled, so an index found here stays valid.
    for (size_t index = 0; index < clients_.size(); ++index) {
      if (clients_[index].upstream_fd == entry.fd)
        ReadDatagrams(entry.fd, Direction::kReverse, index);
    }
  }
}

bool UdpRelay::ClientOf(const sockaddr_in& from, size_t* index) {
  for (size_t i = 0; i < clients_.size(); ++i) {
    if (SameAddress(clients_[i].address, from)) {
      *index = i;
      return true;
    }
  }
  if (clients_.size() >= kMaxClients) return false;
  Client client;
  client.address = from;
  if (first_upstream_fd_ >= 0) {
    // Ownership moves to the client. The client at index 0 gets this socket, the one at index 1
    // opens its own.
    client.upstream_fd = first_upstream_fd_;
    first_upstream_fd_ = -1;
  } else {
    client.upstream_fd = ConnectedUpstreamSocket();
    // Nothing was added yet, so the next datagram from this address tries again.
    if (client.upstream_fd < 0) return false;
  }
  *index = clients_.size();
  clients_.push_back(client);
  return true;
}

void UdpRelay::ReadDatagrams(int fd, Direction direction, size_t client) {
  for (int i = 0; i < kDatagramsPerTurn && accepting_packets(); ++i) {
    sockaddr_in from{};
    socklen_t from_length = sizeof(from);
    ssize_t got = recvfrom(fd, receive_buffer_.data(), receive_buffer_.size(), 0,
                           reinterpret_cast<sockaddr*>(&from), &from_length);
    if (got < 0) {
      // A refused earlier send shows up here on a connected upstream socket; it only means
      // the target was not listening then.
      if (errno == EINTR || errno == ECONNREFUSED) continue;
      return;
    }
    if (direction == Direction::kForward && !ClientOf(from, &client)) continue;
    // A result of 0 is an empty datagram, not an end of stream, and is passed on as an empty
    // packet.
    std::vector<uint8_t> bytes(receive_buffer_.begin(), receive_buffer_.begin() + got);
    Admit(direction, client, std::move(bytes));
  }
}

bool UdpRelay::Deliver(Direction direction, uint64_t connection, std::vector<uint8_t> bytes) {
  if (connection >= clients_.size()) return false;
  const Client& client = clients_[connection];
  ssize_t sent;
  if (direction == Direction::kForward) {
    sent = send(client.upstream_fd, bytes.data(), bytes.size(), 0);
  } else {
    // Answers leave from the listening socket, so the client sees them come from the port it sent
    // to.
    sent = sendto(listen_fd_, bytes.data(), bytes.size(), 0,
                  reinterpret_cast<const sockaddr*>(&client.address), sizeof(client.address));
  }
  return sent == static_cast<ssize_t>(bytes.size());
}

}  // namespace sorvetil::netem

/*
 * Runs the framed-TCP side of the proxy as one non-blocking poll loop over pairs of sockets. In
 * each turn AddPollEntries lists the sockets worth watching, HandlePollResults accepts, connects,
 * reads and writes, and AfterTurn tidies up. Packets cut from one side go to Admit and come back
 * through Deliver, which queues them on the opposite side. Failures in between only mark a pair
 * broken; TidyPairs alone erases pairs, so pointers to them hold for the whole turn.
 */
#include "testing/netem_proxy/tcp_relay.h"

#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "testing/netem_proxy/loopback_sockets.h"

namespace sorvetil::netem {

namespace {

constexpr int kListenBacklog = 16;
constexpr int kAcceptsPerTurn = 16;

void SetNoDelay(int fd) {
  // Packets leave as whole writes at their release time; Nagle would add its own delay.
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

}  // namespace

TcpRelay::TcpRelay(const ProxyOptions& options, const Clock* clock, DropLog* drop_log)
    : Relay(options, clock, drop_log) {}

TcpRelay::~TcpRelay() {
  for (auto& [id, pair] : pairs_) {
    CloseSocket(&pair->client.fd);
    CloseSocket(&pair->upstream.fd);
  }
  CloseSocket(&listen_fd_);
}

bool TcpRelay::Start(std::string* error) {
  listen_fd_ = BoundLoopbackSocket(SOCK_STREAM, options().listen_port);
  if (listen_fd_ < 0 || listen(listen_fd_, kListenBacklog) != 0) {
    *error = SystemError("cannot listen on tcp 127.0.0.1:" +
                         std::to_string(options().listen_port));
    return false;
  }
  listen_port_ = LocalPort(listen_fd_);
  return true;
}

// Forward runs from client to upstream, so kForward reads the client here and writes the upstream
// in Destination; kReverse swaps the two.
TcpRelay::Side& TcpRelay::Source(ConnectionPair* pair, Direction direction) {
  return direction == Direction::kForward ? pair->client : pair->upstream;
}

TcpRelay::Side& TcpRelay::Destination(ConnectionPair* pair, Direction direction) {
  return direction == Direction::kForward ? pair->upstream : pair->client;
}

// Pairs are looked up by id because a held packet can outlive its connection; ids are not reused,
// so a late packet finds null and not some newer pair.
TcpRelay::ConnectionPair* TcpRelay::Find(uint64_t id) {
  auto found = pairs_.find(id);
  return found == pairs_.end() ? nullptr : found->second.get();
}

void TcpRelay::AddPollEntries(std::vector<pollfd>* entries) {
  // Entries already in the list stay in front: if there are 2, targets_[0] describes entries[2].
  // HandlePollResults must therefore get the same list, in the same order.
  first_entry_ = entries->size();
  targets_.clear();
  auto watch = [&](int fd, short events, PollTarget target) {
    // poll reports POLLHUP and POLLERR even when no events are asked for, so a finished side with
    // nothing to write is left out; otherwise it could wake the loop again and again.
    if (events == 0) return;
    entries->push_back(pollfd{fd, events, 0});
    targets_.push_back(target);
  };
  if (accepting_packets()) watch(listen_fd_, POLLIN, PollTarget{0, false});
  for (auto& [id, pair] : pairs_) {
    if (pair->broken) continue;
    // Until the target answers, the client is not read and its bytes wait in the kernel.
    // Writability of the upstream socket signals that the connect has ended, well or badly.
    if (!pair->connected) {
      watch(pair->upstream.fd, POLLOUT, PollTarget{id, false});
      continue;
    }
    for (bool client_side : {true, false}) {
      Side& side = client_side ? pair->client : pair->upstream;
      short events = 0;
      if (accepting_packets() && !side.read_closed) events |= POLLIN;
      if (side.outgoing_sent < side.outgoing.size()) events |= POLLOUT;
      watch(side.fd, events, PollTarget{id, client_side});
    }
  }
}

void TcpRelay::HandlePollResults(const std::vector<pollfd>& entries) {
  for (size_t i = 0; i < targets_.size(); ++i) {
    short revents = entries[first_entry_ + i].revents;
    if (revents == 0) continue;
    const PollTarget& target = targets_[i];
    if (target.pair == 0) {
      AcceptClients();
      continue;
    }
    ConnectionPair* pair = Find(target.pair);
    // The pair's other socket may have broken it earlier in this same turn.
    if (pair == nullptr || pair->broken) continue;
    if (!pair->connected) {
      FinishConnect(pair);
      continue;
    }
    Side& side = target.client_side ? pair->client : pair->upstream;
    // Hang-ups and errors go through the read path too, where the framer's result tells an orderly
    // close from a failure.
    if (revents & (POLLIN | POLLHUP | POLLERR))
      ReadFrom(pair, target.client_side ? Direction::kForward : Direction::kReverse);
    if ((revents & POLLOUT) && !pair->broken) Flush(pair, &side);
  }
}

void TcpRelay::AcceptClients() {
  // Clients beyond this limit stay in the backlog and are reported by the next poll, so a burst of
  // them cannot hold up existing pairs for long.
  for (int i = 0; i < kAcceptsPerTurn; ++i) {
    int client = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) return;
    int upstream = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (upstream < 0) {
      std::fprintf(stderr, "netem_proxy: %s\n", SystemError("socket").c_str());
      CloseSocket(&client);
      continue;
    }
    SetNoDelay(client);
    SetNoDelay(upstream);
    auto pair = std::make_unique<ConnectionPair>();
    // Ids start at 1, since 0 marks the listening socket in PollTarget.
    pair->id = next_pair_id_++;
    pair->client.fd = client;
    pair->upstream.fd = upstream;
    sockaddr_in target = LoopbackAddress(options().target_port);
    if (connect(upstream, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0) {
      pair->connected = true;
    } else if (errno != EINPROGRESS) {
      std::fprintf(stderr, "netem_proxy: connection %" PRIu64 ": %s\n", pair->id,
                   SystemError("connect to target").c_str());
      pair->broken = true;
    }
    // A pair whose connect failed at once is stored as well, so that TidyPairs closes both its
    // sockets.
    pairs_[pair->id] = std::move(pair);
  }
}

void TcpRelay::FinishConnect(ConnectionPair* pair) {
  int failure = 0;
  socklen_t length = sizeof(failure);
  if (getsockopt(pair->upstream.fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0)
    failure = errno;
  if (failure == 0) {
    pair->connected = true;
    return;
  }
  std::fprintf(stderr, "netem_proxy: connection %" PRIu64 ": connect to target: %s\n", pair->id,
               std::strerror(failure));
  pair->broken = true;
}

void TcpRelay::ReadFrom(ConnectionPair* pair, Direction direction) {
  Side& source = Source(pair, direction);
  if (source.read_closed) return;
  switch (source.framer.ReadFrom(source.fd)) {
    case ControlPacketFramer::ReadResult::kData:
    case ControlPacketFramer::ReadResult::kNothing:
      break;
    case ControlPacketFramer::ReadResult::kClosed:
      // Goes on to the loop below: whole packets that came before the close are still cut and
      // admitted.
      source.read_closed = true;
      break;
    case ControlPacketFramer::ReadResult::kError:
      pair->broken = true;
      return;
  }
  std::vector<uint8_t> packet;
  // Both conditions are checked again before each packet, because admitting one can change them; a
  // write to the destination may fail and break the pair.
  while (accepting_packets() && !pair->broken) {
    ControlPacketFramer::NextResult next = source.framer.Next(&packet);
    if (next == ControlPacketFramer::NextResult::kNeedMore) break;
    if (next == ControlPacketFramer::NextResult::kBadHeader) {
      std::fprintf(stderr,
                   "netem_proxy: connection %" PRIu64 " %s: bad control packet header (%s), "
                   "closing\n",
                   pair->id, DirectionName(direction), source.framer.bad_header_reason().c_str());
      pair->broken = true;
      break;
    }
    Admit(direction, pair->id, std::move(packet));
    packet.clear();
  }
}

bool TcpRelay::Deliver(Direction direction, uint64_t connection, std::vector<uint8_t> bytes) {
  ConnectionPair* pair = Find(connection);
  if (pair == nullptr || pair->broken) return false;
  Side& destination = Destination(pair, direction);
  if (destination.write_shut) return false;
  // New bytes go behind unsent ones, which keeps packets whole and in release order. The result
  // true means queued, not yet written.
  destination.outgoing.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Flush(pair, &destination);
  return true;
}

// Writes until the queue is empty or the socket is full. With 1500 bytes queued and 1000 taken,
// outgoing_sent becomes 1000 and the next POLLOUT resumes there; the buffer is cleared only when
// everything has gone.
void TcpRelay::Flush(ConnectionPair* pair, Side* side) {
  while (side->outgoing_sent < side->outgoing.size()) {
    ssize_t sent = send(side->fd, side->outgoing.data() + side->outgoing_sent,
                        side->outgoing.size() - side->outgoing_sent, MSG_NOSIGNAL);
    if (sent > 0) {
      side->outgoing_sent += static_cast<size_t>(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      pair->broken = true;
      return;
    }
  }
  side->outgoing.clear();
  side->outgoing_sent = 0;
}

void TcpRelay::OnHeld(Direction direction, uint64_t connection) {
  if (ConnectionPair* pair = Find(connection)) ++pair->in_flight[DirectionIndex(direction)];
}

void TcpRelay::OnReleased(Direction direction, uint64_t connection) {
  if (ConnectionPair* pair = Find(connection)) --pair->in_flight[DirectionIndex(direction)];
}

void TcpRelay::AfterTurn() { TidyPairs(); }

void TcpRelay::TidyPairs() {
  for (auto it = pairs_.begin(); it != pairs_.end();) {
    ConnectionPair* pair = it->second.get();
    if (!pair->broken && pair->connected) {
      for (Direction direction : {Direction::kForward, Direction::kReverse}) {
        Side& source = Source(pair, direction);
        Side& destination = Destination(pair, direction);
        // Both places a packet can wait must be empty: the timer heap and the send queue. With 2
        // packets held after the client closes, in_flight is 2 and the upstream stays open for
        // writing until both are out.
        bool drained = pair->in_flight[DirectionIndex(direction)] == 0 &&
                       destination.outgoing_sent == destination.outgoing.size();
        if (source.read_closed && drained && !destination.write_shut) {
          shutdown(destination.fd, SHUT_WR);
          destination.write_shut = true;
        }
      }
    }
    // One shut direction leaves the other running; the pair ends when both are shut. A broken pair
    // is closed without waiting, and its unsent bytes are discarded.
    bool finished = pair->client.write_shut && pair->upstream.write_shut;
    if (pair->broken || finished) {
      CloseSocket(&pair->client.fd);
      CloseSocket(&pair->upstream.fd);
      it = pairs_.erase(it);
    } else {
      ++it;
    }
  }
}

bool TcpRelay::SendQueuesEmpty() const {
  for (const auto& [id, pair] : pairs_) {
    // Bytes queued on a broken pair will not be sent, so they must not count as pending.
    if (pair->broken) continue;
    if (pair->client.outgoing_sent < pair->client.outgoing.size() ||
        pair->upstream.outgoing_sent < pair->upstream.outgoing.size()) {
      return false;
    }
  }
  return true;
}

}  // namespace sorvetil::netem

// Datagram relay: one datagram is one packet. Each client (address and port) that sends to the
// listening socket gets an upstream socket of its own, connected to the target, so the target
// sees every client as a peer of its own, as it would without the proxy; what the target sends
// to a client's upstream socket goes back to that client alone.
#ifndef TESTING_NETEM_PROXY_UDP_RELAY_H_
#define TESTING_NETEM_PROXY_UDP_RELAY_H_

#include <netinet/in.h>

#include <vector>

#include "testing/netem_proxy/relay.h"

namespace sorvetil::netem {

class UdpRelay : public Relay {
 public:
  // A flood of new source ports cannot make the proxy open sockets without end: datagrams of
  // clients past this many are dropped.
  static constexpr size_t kMaxClients = 64;

  UdpRelay(const ProxyOptions& options, const Clock* clock, DropLog* drop_log);
  ~UdpRelay() override;

  bool Start(std::string* error) override;
  uint16_t listen_port() const override { return listen_port_; }
  // The local port the target sees the first client's packets come from: that socket is made
  // at start, so a peer that only takes datagrams from its connected address (the engine's UDP
  // channel) can connect to it before the client speaks. Later clients get ports of their own.
  uint16_t upstream_port() const { return upstream_port_; }

 protected:
  void AddPollEntries(std::vector<pollfd>* entries) override;
  void HandlePollResults(const std::vector<pollfd>& entries) override;
  bool Deliver(Direction direction, uint64_t connection, std::vector<uint8_t> bytes) override;

 private:
  struct Client {
    sockaddr_in address{};
    int upstream_fd = -1;
  };

  // A non-blocking loopback socket connected to the target, or -1.
  int ConnectedUpstreamSocket() const;
  // The index of the client that sent from `from`, made on its first datagram; false when it
  // is new and there is no room or no socket for it.
  bool ClientOf(const sockaddr_in& from, size_t* index);
  // Reads what `fd` holds, a bounded number of datagrams per turn so that releases are not
  // starved by a flood. Datagrams from the listening socket are the clients', those from
  // client `client`'s upstream socket are the target's answers to it.
  void ReadDatagrams(int fd, Direction direction, size_t client);

  int listen_fd_ = -1;
  uint16_t listen_port_ = 0;
  uint16_t upstream_port_ = 0;
  // The first client's upstream socket, made at start and handed over when it speaks.
  int first_upstream_fd_ = -1;
  std::vector<Client> clients_;  // a client's index is its connection number
  std::vector<uint8_t> receive_buffer_;
};

}  // namespace sorvetil::netem

#endif  // TESTING_NETEM_PROXY_UDP_RELAY_H_

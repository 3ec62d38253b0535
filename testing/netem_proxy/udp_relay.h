// Datagram relay: one datagram is one packet. Datagrams that reach the listening socket go to
// the target through an upstream socket connected to it; the target's answers go back to the
// address of the client that sent last.
#ifndef TESTING_NETEM_PROXY_UDP_RELAY_H_
#define TESTING_NETEM_PROXY_UDP_RELAY_H_

#include <netinet/in.h>

#include "testing/netem_proxy/relay.h"

namespace sorvetil::netem {

class UdpRelay : public Relay {
 public:
  UdpRelay(const ProxyOptions& options, const Clock* clock, DropLog* drop_log);
  ~UdpRelay() override;

  bool Start(std::string* error) override;
  uint16_t listen_port() const override { return listen_port_; }
  // The local port the target sees the proxy's packets come from. A peer that only takes
  // datagrams from its connected address (the engine's UDP channel) connects to it.
  uint16_t upstream_port() const { return upstream_port_; }

 protected:
  void AddPollEntries(std::vector<pollfd>* entries) override;
  void HandlePollResults(const std::vector<pollfd>& entries) override;
  bool Deliver(Direction direction, uint64_t connection, std::vector<uint8_t> bytes) override;

 private:
  // Reads what `fd` holds, a bounded number of datagrams per turn so that releases are not
  // starved by a flood.
  void ReadDatagrams(int fd, Direction direction);

  int listen_fd_ = -1;
  int upstream_fd_ = -1;
  uint16_t listen_port_ = 0;
  uint16_t upstream_port_ = 0;
  bool have_client_ = false;
  sockaddr_in client_{};
  std::vector<uint8_t> receive_buffer_;
};

}  // namespace sorvetil::netem

#endif  // TESTING_NETEM_PROXY_UDP_RELAY_H_

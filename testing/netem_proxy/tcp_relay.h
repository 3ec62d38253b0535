// Framed-TCP relay. Each accepted client gets its own connection to the target; each direction
// of the pair is cut into whole control packets, and the impairment acts on packets, never on
// bytes: a dropped packet is simply not forwarded, a delayed one is queued whole later. A
// header that cannot be followed closes that pair. When one side stops sending, the other
// side's sending half is shut down once every packet it still had in flight has gone out.
#ifndef TESTING_NETEM_PROXY_TCP_RELAY_H_
#define TESTING_NETEM_PROXY_TCP_RELAY_H_

#include <map>
#include <memory>
#include <string>

#include "testing/netem_proxy/control_packet_framer.h"
#include "testing/netem_proxy/relay.h"

namespace sorvetil::netem {

class TcpRelay : public Relay {
 public:
  TcpRelay(const ProxyOptions& options, const Clock* clock, DropLog* drop_log);
  ~TcpRelay() override;

  bool Start(std::string* error) override;
  uint16_t listen_port() const override { return listen_port_; }

 protected:
  void AddPollEntries(std::vector<pollfd>* entries) override;
  void HandlePollResults(const std::vector<pollfd>& entries) override;
  bool Deliver(Direction direction, uint64_t connection, std::vector<uint8_t> bytes) override;
  void OnHeld(Direction direction, uint64_t connection) override;
  void OnReleased(Direction direction, uint64_t connection) override;
  void AfterTurn() override;
  bool SendQueuesEmpty() const override;

 private:
  struct Side {
    int fd = -1;
    ControlPacketFramer framer;  // what this side sends
    std::string outgoing;        // bytes waiting to be written to this side
    size_t outgoing_sent = 0;
    bool read_closed = false;  // this side sends nothing more
    bool write_shut = false;   // nothing more is written to this side
  };
  struct ConnectionPair {
    uint64_t id = 0;
    Side client;
    Side upstream;
    bool connected = false;  // the connection to the target is up
    bool broken = false;     // to be closed at the end of the turn
    int in_flight[kDirectionCount] = {0, 0};  // packets of each direction in the timer heap
  };
  // Which socket a poll entry watches.
  struct PollTarget {
    uint64_t pair;  // 0: the listening socket
    bool client_side;
  };

  static Side& Source(ConnectionPair* pair, Direction direction);
  static Side& Destination(ConnectionPair* pair, Direction direction);
  ConnectionPair* Find(uint64_t id);

  void AcceptClients();
  void FinishConnect(ConnectionPair* pair);
  void ReadFrom(ConnectionPair* pair, Direction direction);
  void Flush(ConnectionPair* pair, Side* side);
  // Shuts down the sending halves whose source has finished, and closes finished or broken
  // pairs.
  void TidyPairs();

  int listen_fd_ = -1;
  uint16_t listen_port_ = 0;
  uint64_t next_pair_id_ = 1;
  std::map<uint64_t, std::unique_ptr<ConnectionPair>> pairs_;
  size_t first_entry_ = 0;
  std::vector<PollTarget> targets_;  // parallel to the poll entries from first_entry_ on
};

}  // namespace sorvetil::netem

#endif  // TESTING_NETEM_PROXY_TCP_RELAY_H_

// The part of the proxy that both socket relays share: the single event loop (poll and the
// timer heap of held packets, no busy waiting), the impairment of each direction, the drop log,
// the counters and the stop conditions. A relay subclass owns the sockets: it says which
// descriptors to watch, reads packets and hands each to Admit(), and sends what is released.
#ifndef TESTING_NETEM_PROXY_RELAY_H_
#define TESTING_NETEM_PROXY_RELAY_H_

#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/netem_proxy/clock.h"
#include "testing/netem_proxy/delay_line.h"
#include "testing/netem_proxy/direction.h"
#include "testing/netem_proxy/drop_log.h"
#include "testing/netem_proxy/impairment.h"
#include "testing/netem_proxy/proxy_options.h"
#include "testing/netem_proxy/relay_counters.h"

namespace sorvetil::netem {

class Relay {
 public:
  // `clock` and `drop_log` must outlive the relay.
  Relay(const ProxyOptions& options, const Clock* clock, DropLog* drop_log);
  virtual ~Relay() = default;
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // Creates and binds the sockets. False, with the reason, when that fails.
  virtual bool Start(std::string* error) = 0;
  // The port the clients reach the proxy on (known after Start).
  virtual uint16_t listen_port() const = 0;

  // Relays until --max-seconds pass, until --max-packets packets arrived and every held packet
  // has left, or until `stop_fd` becomes readable (a signal).
  void Run(int stop_fd);

  const DirectionCounters& counters(Direction direction) const {
    return counters_[DirectionIndex(direction)];
  }

 protected:
  // Adds the descriptors to watch now; HandlePollResults gets the same entries back.
  virtual void AddPollEntries(std::vector<pollfd>* entries) = 0;
  virtual void HandlePollResults(const std::vector<pollfd>& entries) = 0;
  // Sends a packet whose time has come. True when it was handed to a socket.
  virtual bool Deliver(Direction direction, uint64_t connection,
                       std::vector<uint8_t> bytes) = 0;
  // A packet of `connection` entered or left the timer heap.
  virtual void OnHeld(Direction, uint64_t) {}
  virtual void OnReleased(Direction, uint64_t) {}
  // Runs once every loop turn, after packets were read and released.
  virtual void AfterTurn() {}
  // True when no bytes wait in the relay's own send queues.
  virtual bool SendQueuesEmpty() const { return true; }

  // Impairs one packet that arrived now in `direction`: drops and logs it, holds it, or
  // delivers it at once.
  void Admit(Direction direction, uint64_t connection, std::vector<uint8_t> bytes);
  // False once --max-packets packets have arrived: subclasses then read nothing more.
  bool accepting_packets() const { return !draining_; }

  const ProxyOptions& options() const { return options_; }

 private:
  void ReleaseDue(int64_t now_us);
  // How long the loop may sleep: until the earliest held packet is due or the deadline.
  int64_t SleepMicros(int64_t now_us, int64_t deadline_us) const;

  ProxyOptions options_;
  const Clock* clock_;
  DropLog* drop_log_;
  Impairment impairments_[kDirectionCount];
  DirectionCounters counters_[kDirectionCount];
  DelayLine delay_line_;
  int64_t start_us_;
  uint64_t packets_received_ = 0;
  bool draining_ = false;
};

}  // namespace sorvetil::netem

#endif  // TESTING_NETEM_PROXY_RELAY_H_

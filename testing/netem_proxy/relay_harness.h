// A client and a target around one netem_proxy child process, for tests of both relay modes.
// The target is a socket of the test made before the proxy starts (a UDP socket, or a TCP
// listener whose one connection it accepts); the client reaches the proxy's listening port.
// Every wait is bounded by the timeout given.
#ifndef TESTING_NETEM_PROXY_RELAY_HARNESS_H_
#define TESTING_NETEM_PROXY_RELAY_HARNESS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/netem_proxy/netem_proxy_process.h"
#include "testing/netem_proxy/proxy_options.h"

namespace sorvetil::netem {

using Bytes = std::vector<uint8_t>;

class RelayHarness {
 public:
  static constexpr int kWaitMs = 5000;

  explicit RelayHarness(RelayMode mode);
  ~RelayHarness();
  RelayHarness(const RelayHarness&) = delete;
  RelayHarness& operator=(const RelayHarness&) = delete;

  // Makes the target, starts the proxy with --mode, --target-port and `args`, and connects
  // the client (TCP: the proxy's connection to the target is accepted too).
  bool Start(const std::vector<std::string>& args, std::string* error);

  // Sends one packet (UDP: one datagram; TCP: one write).
  bool SendFromClient(const Bytes& packet);
  bool SendFromTarget(const Bytes& packet);
  // Receives one packet (TCP: one control packet cut by its length field). nullopt on time-out
  // or end of stream.
  std::optional<Bytes> ReceiveAtClient(int timeout_ms = kWaitMs);
  std::optional<Bytes> ReceiveAtTarget(int timeout_ms = kWaitMs);
  // Once the proxy has ended: every packet that reached the target (UDP: what is queued;
  // TCP: everything up to the end of the stream).
  std::vector<Bytes> DrainTarget();
  // TCP: true when the stream ends (orderly or by reset) within `timeout_ms` with no further
  // bytes.
  bool ClientStreamEnds(int timeout_ms = kWaitMs);
  bool TargetStreamEnds(int timeout_ms = kWaitMs);
  // TCP: ends the client's sending half.
  void ShutdownClientWrite();

  NetemProxyProcess& proxy() { return proxy_; }
  int client_fd() const { return client_fd_; }
  int target_fd() const { return target_fd_; }
  // TCP: the target's listening socket, for tests that open more connections.
  int target_listener_fd() const { return listener_fd_; }

 private:
  struct Stream {
    int fd = -1;
    std::string buffered;  // TCP bytes received but not yet returned as a packet
  };
  std::optional<Bytes> Receive(Stream* stream, int timeout_ms);
  bool StreamEnds(Stream* stream, int timeout_ms);
  bool Send(int fd, const Bytes& packet, uint16_t udp_port);

  RelayMode mode_;
  NetemProxyProcess proxy_;
  int listener_fd_ = -1;  // TCP target listener
  int client_fd_ = -1;
  int target_fd_ = -1;
  Stream client_;
  Stream target_;
};

// A control packet: header with `command` and the right total length, then `body`.
Bytes MakeControlPacket(uint16_t command, const Bytes& body);
// Command 502 or 602 (or any other) carrying a 16-byte stream id and a 12-byte RTP header with
// sequence number `sequence`, followed by `payload_size` bytes.
Bytes MakeRtpControlPacket(uint16_t command, uint16_t sequence, size_t payload_size = 20);
uint16_t CommandOf(const Bytes& packet);

}  // namespace sorvetil::netem

#endif  // TESTING_NETEM_PROXY_RELAY_HARNESS_H_

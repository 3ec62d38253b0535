// Receives the datagrams sent to one loopback UDP port on a thread of its own and keeps them in
// arrival order: the test's end of the media server's plain-RTP mirror.
#ifndef TESTING_PUBLISH_ROAD_UDP_CAPTURE_H_
#define TESTING_PUBLISH_ROAD_UDP_CAPTURE_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sorvetil::publish_road {

using Bytes = std::vector<uint8_t>;

class UdpCapture {
 public:
  UdpCapture() = default;
  ~UdpCapture();
  UdpCapture(const UdpCapture&) = delete;
  UdpCapture& operator=(const UdpCapture&) = delete;

  // Binds a free port of 127.0.0.1 (with a receive buffer large enough for a key frame's
  // burst) and starts receiving. False, with the reason in `error`, when no socket was made.
  bool Start(std::string* error);
  // Ends the thread and closes the socket; what arrived stays readable.
  void Stop();

  uint16_t port() const { return port_; }
  size_t count() const;
  std::vector<Bytes> datagrams() const;
  // The whole pictures of `payload_type` received so far: packets that carry the marker of a
  // picture's last packet.
  size_t Pictures(uint8_t payload_type) const;

 private:
  void Receive();

  int socket_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Bytes> datagrams_;  // guarded by mutex_
};

// A free even port of 127.0.0.1 whose odd neighbour is free too, for an RTP receiver that also
// opens the RTCP port; 0 when none was found. The ports are free when this returns, not held.
uint16_t FindFreeRtpPortPair();

// Whether some socket of this machine is bound to UDP port `port` (read from /proc/net/udp).
bool UdpPortIsBound(uint16_t port);

}  // namespace sorvetil::publish_road

#endif  // TESTING_PUBLISH_ROAD_UDP_CAPTURE_H_

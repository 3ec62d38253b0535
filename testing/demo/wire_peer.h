// A loopback peer for the demo: it listens on UDP and TCP on 127.0.0.1, cuts what arrives into
// control packets, describes each one on standard output and accepts publish requests with an
// answer.
#ifndef TESTING_DEMO_WIRE_PEER_H_
#define TESTING_DEMO_WIRE_PEER_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace demo {

class WirePeer {
 public:
  enum Road { kUdp, kTcp };

  // What the peer read on one road, by kind.
  struct Tally {
    int requests = 0;  // 500 publish requests
    int media = 0;     // 502 RTP media packets
    int rtcp = 0;      // 503 RTCP packets
    int unread = 0;    // not a control packet, or one the peer could not decode
    int decoded() const { return requests + media + rtcp; }
    int total() const { return decoded() + unread; }
  };

  WirePeer();
  ~WirePeer();
  WirePeer(const WirePeer&) = delete;
  WirePeer& operator=(const WirePeer&) = delete;

  // Binds both sockets and starts the serving thread. False when a socket could not be made.
  bool Start();
  // Ends the serving thread; it also ends by itself after a few seconds.
  void Stop();

  uint16_t udp_port() const { return udp_port_; }
  uint16_t tcp_port() const { return tcp_port_; }
  Tally tally(Road road) const;

 private:
  void Serve();
  void ServeUdp();
  void ServeTcp();
  // Describes one control packet; returns the answer to send (0 bytes when there is none).
  int Handle(Road road, const uint8_t* packet, uint32_t length, uint8_t* answer,
             int answer_capacity);
  // Counts one packet of `road` by the tally's member `kind`.
  void Count(Road road, int Tally::*kind);

  int udp_socket_ = -1;
  int tcp_listener_ = -1;
  int tcp_connection_ = -1;
  uint16_t udp_port_ = 0;
  uint16_t tcp_port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex tally_lock_;
  Tally tallies_[2];
  std::thread thread_;
};

}  // namespace demo

#endif  // TESTING_DEMO_WIRE_PEER_H_

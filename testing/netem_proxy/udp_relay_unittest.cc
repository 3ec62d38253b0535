// The datagram relay through the real netem_proxy program: where answers go, and what the
// target sees.
#include "testing/netem_proxy/udp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "testing/netem_proxy/relay_harness.h"

namespace sorvetil::netem {
namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool SendOn(int fd, uint16_t port, const Bytes& bytes) {
  sockaddr_in to = Loopback(port);
  return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                sizeof(to)) == static_cast<ssize_t>(bytes.size());
}

// One datagram within `timeout_ms`, with the port it came from.
std::optional<Bytes> ReceiveOn(int fd, int timeout_ms, uint16_t* from_port = nullptr) {
  pollfd entry{fd, POLLIN, 0};
  if (poll(&entry, 1, timeout_ms) != 1) return std::nullopt;
  Bytes bytes(65536);
  sockaddr_in from{};
  socklen_t length = sizeof(from);
  ssize_t got = recvfrom(fd, bytes.data(), bytes.size(), MSG_DONTWAIT,
                         reinterpret_cast<sockaddr*>(&from), &length);
  if (got < 0) return std::nullopt;
  bytes.resize(static_cast<size_t>(got));
  if (from_port != nullptr) *from_port = ntohs(from.sin_port);
  return bytes;
}

class UdpSocket {
 public:
  UdpSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in any = Loopback(0);
    bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof(any));
  }
  ~UdpSocket() { close(fd_); }

  bool SendTo(uint16_t port, const Bytes& bytes) const { return SendOn(fd_, port, bytes); }
  std::optional<Bytes> Receive(int timeout_ms, uint16_t* from_port = nullptr) const {
    return ReceiveOn(fd_, timeout_ms, from_port);
  }

 private:
  int fd_;
};

// A publisher and a player behind one proxy: the target sees two peers, the first from the
// announced upstream port, and each peer's answers reach its own client only, whoever spoke
// last.
TEST(UdpRelayTest, EachClientIsAPeerOfItsOwnForTheTarget) {
  RelayHarness harness(RelayMode::kUdp);
  std::string error;
  ASSERT_TRUE(harness.Start({"--max-seconds", "60"}, &error)) << error;
  UdpSocket first;
  UdpSocket second;
  const uint16_t proxy_port = harness.proxy().port();
  const int target = harness.target_fd();

  const Bytes publish = MakeControlPacket(500, Bytes(65, 1));
  const Bytes play = MakeControlPacket(600, Bytes(65, 2));
  uint16_t first_seen = 0, second_seen = 0;
  ASSERT_TRUE(first.SendTo(proxy_port, publish));
  EXPECT_EQ(ReceiveOn(target, RelayHarness::kWaitMs, &first_seen), publish);
  ASSERT_TRUE(second.SendTo(proxy_port, play));
  EXPECT_EQ(ReceiveOn(target, RelayHarness::kWaitMs, &second_seen), play);
  EXPECT_EQ(first_seen, harness.proxy().upstream_port());
  EXPECT_NE(second_seen, first_seen);
  EXPECT_NE(second_seen, 0);

  // The second client spoke last; the answer to the first still reaches the first.
  const Bytes to_first = MakeControlPacket(501, Bytes(22, 3));
  const Bytes to_second = MakeControlPacket(601, Bytes(30, 4));
  ASSERT_TRUE(SendOn(target, first_seen, to_first));
  ASSERT_TRUE(SendOn(target, second_seen, to_second));
  EXPECT_EQ(first.Receive(RelayHarness::kWaitMs), to_first);
  EXPECT_EQ(second.Receive(RelayHarness::kWaitMs), to_second);
  // Each answer is sent once, to its own client.
  EXPECT_FALSE(first.Receive(0).has_value());
  EXPECT_FALSE(second.Receive(0).has_value());

  // A client keeps its upstream socket: the first one's next packet comes from the same port.
  uint16_t again = 0;
  ASSERT_TRUE(first.SendTo(proxy_port, publish));
  EXPECT_EQ(ReceiveOn(target, RelayHarness::kWaitMs, &again), publish);
  EXPECT_EQ(again, first_seen);
}

// The target sees every datagram come from the announced upstream port, which is what a peer
// with a connected socket must connect to; datagrams that are no control packets pass too.
TEST(UdpRelayTest, TargetSeesTheAnnouncedUpstreamPort) {
  RelayHarness harness(RelayMode::kUdp);
  std::string error;
  ASSERT_TRUE(harness.Start({"--max-seconds", "60"}, &error)) << error;
  const Bytes datagrams[] = {Bytes{'h', 'e', 'l', 'l', 'o'}, MakeRtpControlPacket(502, 4)};
  for (const Bytes& datagram : datagrams) {
    ASSERT_TRUE(harness.SendFromClient(datagram));
    pollfd entry{harness.target_fd(), POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, RelayHarness::kWaitMs), 1);
    Bytes got(65536);
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    ssize_t size = recvfrom(harness.target_fd(), got.data(), got.size(), 0,
                            reinterpret_cast<sockaddr*>(&from), &length);
    ASSERT_GT(size, 0);
    got.resize(static_cast<size_t>(size));
    EXPECT_EQ(got, datagram);
    EXPECT_EQ(ntohs(from.sin_port), harness.proxy().upstream_port());
    EXPECT_EQ(ntohl(from.sin_addr.s_addr), INADDR_LOOPBACK);
  }
}

}  // namespace
}  // namespace sorvetil::netem

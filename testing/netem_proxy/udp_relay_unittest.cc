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

class UdpSocket {
 public:
  UdpSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in any = Loopback(0);
    bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof(any));
  }
  ~UdpSocket() { close(fd_); }

  bool SendTo(uint16_t port, const Bytes& bytes) const {
    sockaddr_in to = Loopback(port);
    return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                  sizeof(to)) == static_cast<ssize_t>(bytes.size());
  }
  // One datagram within `timeout_ms`, with the port it came from.
  std::optional<Bytes> Receive(int timeout_ms, uint16_t* from_port = nullptr) const {
    pollfd entry{fd_, POLLIN, 0};
    if (poll(&entry, 1, timeout_ms) != 1) return std::nullopt;
    Bytes bytes(65536);
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    ssize_t got = recvfrom(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0) return std::nullopt;
    bytes.resize(static_cast<size_t>(got));
    if (from_port != nullptr) *from_port = ntohs(from.sin_port);
    return bytes;
  }

 private:
  int fd_;
};

TEST(UdpRelayTest, AnswersGoToTheClientThatSentLast) {
  RelayHarness harness(RelayMode::kUdp);
  std::string error;
  ASSERT_TRUE(harness.Start({"--max-seconds", "60"}, &error)) << error;
  UdpSocket first;
  UdpSocket second;
  uint16_t proxy_port = harness.proxy().port();

  Bytes hello = MakeControlPacket(500, Bytes(65, 1));
  ASSERT_TRUE(first.SendTo(proxy_port, hello));
  EXPECT_EQ(harness.ReceiveAtTarget(), hello);
  Bytes answer = MakeControlPacket(501, Bytes(22, 2));
  ASSERT_TRUE(harness.SendFromTarget(answer));
  EXPECT_EQ(first.Receive(RelayHarness::kWaitMs), answer);

  ASSERT_TRUE(second.SendTo(proxy_port, hello));
  EXPECT_EQ(harness.ReceiveAtTarget(), hello);
  Bytes later = MakeControlPacket(603, Bytes(30, 3));
  ASSERT_TRUE(harness.SendFromTarget(later));
  EXPECT_EQ(second.Receive(RelayHarness::kWaitMs), later);
  // The proxy sends each answer once, so the first client has nothing.
  EXPECT_FALSE(first.Receive(0).has_value());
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

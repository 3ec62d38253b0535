// Framed TCP through the real netem_proxy program: packets are cut by their length fields
// whatever the writes were, a header that cannot be followed closes only its connection, and
// a finished side is passed on once its held packets have gone out.
#include "testing/netem_proxy/tcp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/netem_proxy/control_packet_bytes.h"
#include "testing/netem_proxy/relay_harness.h"

namespace sorvetil::netem {
namespace {

bool WriteAll(int fd, const Bytes& bytes) {
  return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// True when `fd` holds no bytes right now.
bool NothingQueued(int fd) {
  char byte;
  ssize_t got = recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
  return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

class TcpRelayTest : public testing::Test {
 protected:
  void StartProxy(const std::vector<std::string>& args) {
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--max-seconds", "60"});
    std::string error;
    ASSERT_TRUE(harness_.Start(all, &error)) << error;
  }

  // A packet the target sends and the client receives. Loopback TCP queues written bytes at
  // the receiver before the write returns, so once this comes back the proxy has run a full
  // turn on everything the client had written before it.
  void RoundTripFromTarget(uint16_t sequence) {
    Bytes barrier = MakeRtpControlPacket(603, sequence);
    ASSERT_TRUE(harness_.SendFromTarget(barrier));
    ASSERT_EQ(harness_.ReceiveAtClient(), barrier);
  }

  RelayHarness harness_{RelayMode::kFramedTcp};
};

TEST_F(TcpRelayTest, TwoPacketsInOneWriteArriveAsTwoPackets) {
  StartProxy({});
  Bytes first = MakeRtpControlPacket(502, 1, 300);
  Bytes second = MakeControlPacket(503, Bytes(40, 0x11));
  ASSERT_TRUE(WriteAll(harness_.client_fd(), Concat({first, second})));
  EXPECT_EQ(harness_.ReceiveAtTarget(), first);
  EXPECT_EQ(harness_.ReceiveAtTarget(), second);

  Bytes answer = MakeControlPacket(501, Bytes(22, 0x22));
  Bytes report = MakeControlPacket(603, Bytes(60, 0x33));
  ASSERT_TRUE(WriteAll(harness_.target_fd(), Concat({answer, report})));
  EXPECT_EQ(harness_.ReceiveAtClient(), answer);
  EXPECT_EQ(harness_.ReceiveAtClient(), report);
  harness_.proxy().Stop();
  auto forward = harness_.proxy().Counters(Direction::kForward);
  ASSERT_TRUE(forward.has_value());
  EXPECT_EQ(forward->received, 2u);
}

// The packet is written in three pieces, the first splitting the header. Between the pieces the
// proxy is known to have read what came so far, and nothing of the packet reaches the target
// until its last byte is there.
TEST_F(TcpRelayTest, APacketSplitOverWritesIsForwardedWholeOnceComplete) {
  StartProxy({});
  Bytes packet = MakeRtpControlPacket(502, 77, 500);
  const std::vector<Bytes> pieces = {Bytes(packet.begin(), packet.begin() + 3),
                                     Bytes(packet.begin() + 3, packet.begin() + 200),
                                     Bytes(packet.begin() + 200, packet.end())};
  uint16_t barrier = 0;
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    ASSERT_TRUE(WriteAll(harness_.client_fd(), pieces[i]));
    // Two round trips: the first may be handled in the same turn that reads the piece.
    RoundTripFromTarget(barrier++);
    RoundTripFromTarget(barrier++);
    EXPECT_TRUE(NothingQueued(harness_.target_fd())) << "after piece " << i;
  }
  ASSERT_TRUE(WriteAll(harness_.client_fd(), pieces.back()));
  EXPECT_EQ(harness_.ReceiveAtTarget(), packet);
}

// The packet before the bad header still goes through; then both ends see their stream end,
// and the proxy goes on serving new connections.
TEST_F(TcpRelayTest, ABadHeaderClosesThatConnection) {
  struct Case {
    const char* what;
    Bytes header;
  };
  const Case cases[] = {
      {"version 2", ControlHeader(2, 502, 40)},
      {"version 0", ControlHeader(0, 502, 40)},
      {"length below the header", ControlHeader(1, 502, 7)},
      {"length above 1 MiB", ControlHeader(1, 602, 1048577)},
  };
  StartProxy({});
  int client = harness_.client_fd();
  int target = harness_.target_fd();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes good = MakeRtpControlPacket(502, 5);
    ASSERT_TRUE(WriteAll(client, Concat({good, c.header, Bytes(32, 0)})));
    // Read the good packet and then the end of the stream from the raw target socket.
    std::vector<uint8_t> received;
    for (;;) {
      pollfd entry{target, POLLIN, 0};
      ASSERT_EQ(poll(&entry, 1, RelayHarness::kWaitMs), 1);
      uint8_t chunk[4096];
      ssize_t n = recv(target, chunk, sizeof(chunk), 0);
      if (n <= 0) break;
      received.insert(received.end(), chunk, chunk + n);
    }
    EXPECT_EQ(received, good);
    pollfd entry{client, POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, RelayHarness::kWaitMs), 1);
    uint8_t byte;
    ssize_t n = recv(client, &byte, 1, 0);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET));
    close(client);
    close(target);

    // A new connection through the same proxy.
    client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in proxy{};
    proxy.sin_family = AF_INET;
    proxy.sin_port = htons(harness_.proxy().port());
    proxy.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&proxy), sizeof(proxy)), 0);
    pollfd pending{harness_.target_listener_fd(), POLLIN, 0};
    ASSERT_EQ(poll(&pending, 1, RelayHarness::kWaitMs), 1);
    target = accept4(harness_.target_listener_fd(), nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(target, 0);
  }
  Bytes last = MakeRtpControlPacket(503, 6);
  ASSERT_TRUE(WriteAll(client, last));
  Bytes received(last.size());
  pollfd entry{target, POLLIN, 0};
  ASSERT_EQ(poll(&entry, 1, RelayHarness::kWaitMs), 1);
  EXPECT_EQ(recv(target, received.data(), received.size(), MSG_WAITALL),
            static_cast<ssize_t>(last.size()));
  EXPECT_EQ(received, last);
  close(client);
  close(target);
}

// The client stops sending while its packets are still held: they all reach the target before
// the target sees the end of the stream, and the way back stays open until the target ends it.
TEST_F(TcpRelayTest, AFinishedSideIsPassedOnAfterItsHeldPackets) {
  StartProxy({"--fwd-delay-ms", "40", "--fwd-jitter-ms", "20"});
  std::vector<Bytes> packets;
  for (uint16_t sequence = 0; sequence < 5; ++sequence) {
    packets.push_back(MakeRtpControlPacket(502, sequence, 100 + sequence));
    ASSERT_TRUE(harness_.SendFromClient(packets.back()));
  }
  harness_.ShutdownClientWrite();
  for (const Bytes& packet : packets) EXPECT_EQ(harness_.ReceiveAtTarget(), packet);
  EXPECT_TRUE(harness_.TargetStreamEnds());

  Bytes answer = MakeRtpControlPacket(603, 99);
  ASSERT_TRUE(harness_.SendFromTarget(answer));
  EXPECT_EQ(harness_.ReceiveAtClient(), answer);
  shutdown(harness_.target_fd(), SHUT_WR);
  EXPECT_TRUE(harness_.ClientStreamEnds());
}

}  // namespace
}  // namespace sorvetil::netem

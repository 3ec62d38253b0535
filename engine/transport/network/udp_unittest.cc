/*
 * Runs the channel against a real loopback socket that plays the peer. The fixture binds the peer,
 * then opens the channel to its port, so each fixture test starts connected. Tests wait for a
 * socket to become ready before reading, since the channel does not block and a datagram may take
 * a moment to arrive. The drop tests switch simulated loss on and off through DebugLost, whose
 * first argument affects sending and whose second affects receiving.
 */
#include "engine/transport/network/udp.h"

#include <netinet/in.h>

#include <string>
#include <vector>

#include "engine/transport/network/channel_test_support.h"
#include "engine/transport/network/network_exceptions.h"
#include "engine/transport/util/random.h"
#include "gtest/gtest.h"

namespace network {
namespace {

using channel_testing::BindLoopback;
using channel_testing::MakePacket;
using channel_testing::ScopedFd;
using channel_testing::SendDropCase;
using channel_testing::WaitFor;
using Packet = std::vector<uint8_t>;

class UdpChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The peer comes first because Open needs the port number written here.
    peer_ = BindLoopback(SOCK_DGRAM, &port_);
    ASSERT_TRUE(peer_.valid());
    // Non-blocking mode lets a Receive with nothing waiting return 0 instead of hanging the test.
    ASSERT_EQ(channel_.Open("127.0.0.1", port_, true), 0);
    ASSERT_EQ(channel_.GetState(), kChannelConnected);
  }

  // Sends from the peer to the channel's own address.
  void PeerSend(const Packet& datagram) {
    // The channel never binds explicitly; the system picks its local port during connect, so the
    // address has to be asked for. Sending from peer_ matters too, as a connected socket takes
    // datagrams only from its peer.
    sockaddr_in to = {};
    socklen_t length = sizeof(to);
    ASSERT_EQ(getsockname(channel_.GetSocket(), reinterpret_cast<sockaddr*>(&to), &length), 0);
    ASSERT_EQ(sendto(peer_.get(), datagram.data(), datagram.size(), 0,
                     reinterpret_cast<sockaddr*>(&to), length),
              static_cast<ssize_t>(datagram.size()));
  }

  // The next datagram at the peer, or nothing when none comes.
  Packet PeerReceive(int timeout_ms = channel_testing::kWaitMilliseconds) {
    // A timeout gives an empty packet, which callers tell apart from real data by its size or
    // contents.
    if (!WaitFor(peer_.get(), POLLIN, timeout_ms))
      return Packet();
    // Larger than any UDP payload over IPv4, so nothing is cut off.
    Packet datagram(65536);
    ssize_t got = recv(peer_.get(), datagram.data(), datagram.size(), 0);
    datagram.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return datagram;
  }

  uint16_t port_ = 0;
  ScopedFd peer_;
  SimpleUDPChannel channel_;
};

TEST_F(UdpChannelTest, DatagramsTravelBothWays) {
  Packet request = MakePacket(600, 60, 1);
  EXPECT_EQ(channel_.Send(request.data(), 60), 60);
  EXPECT_EQ(PeerReceive(), request);

  Packet answer = MakePacket(601, 44, 2);
  ASSERT_NO_FATAL_FAILURE(PeerSend(answer));
  ASSERT_TRUE(WaitFor(channel_.GetSocket(), POLLIN));
  Packet buffer(65535);
  ASSERT_EQ(channel_.Receive(buffer.data(), 65535), 44);
  EXPECT_EQ(Packet(buffer.begin(), buffer.begin() + 44), answer);
  // The single datagram has been consumed, so this call finds nothing waiting and reports 0.
  EXPECT_EQ(channel_.Receive(buffer.data(), 65535), 0);
  EXPECT_EQ(channel_.CheckConnected(), 0);
  EXPECT_EQ(channel_.Flush(), 0);
}

TEST_F(UdpChannelTest, ReceiveWritesNoMoreThanCapacity) {
  Packet datagram = MakePacket(602, 40, 3);
  ASSERT_NO_FATAL_FAILURE(PeerSend(datagram));
  ASSERT_TRUE(WaitFor(channel_.GetSocket(), POLLIN));
  // The fill value exposes stray writes: after a 16-byte read, the other 48 of the 64 bytes must
  // still hold it.
  Packet buffer(64, 0xEE);
  ASSERT_EQ(channel_.Receive(buffer.data(), 16), 16);
  EXPECT_EQ(Packet(buffer.begin(), buffer.begin() + 16),
            Packet(datagram.begin(), datagram.begin() + 16));
  EXPECT_EQ(Packet(buffer.begin() + 16, buffer.end()), Packet(48, 0xEE));
}

TEST_F(UdpChannelTest, SendBufferKeepsTheBytesAndReceiveIntoAppends) {
  ostrel::DataBuffer outgoing(256);
  Packet request = MakePacket(600, 30, 4);
  ASSERT_EQ(outgoing.Append(request.data(), 30), 30u);
  EXPECT_EQ(channel_.SendBuffer(&outgoing), 30);
  // Still 30 bytes pending, so the caller has to consume them itself after a send.
  EXPECT_EQ(outgoing.pending(), 30u);
  EXPECT_EQ(PeerReceive(), request);

  ostrel::DataBuffer incoming(256);
  // Existing content shows that ReceiveInto appends: 2 bytes here plus 12 received make the 14
  // checked below.
  ASSERT_EQ(incoming.Append("xy", 2), 2u);
  Packet answer = MakePacket(601, 20, 5);
  ASSERT_NO_FATAL_FAILURE(PeerSend(answer));
  ASSERT_TRUE(WaitFor(channel_.GetSocket(), POLLIN));
  // The limit of 12 is below the 20 bytes sent; the system discards the remaining 8 with the
  // datagram.
  EXPECT_EQ(channel_.ReceiveInto(&incoming, 12), 12);
  ASSERT_EQ(incoming.pending(), 14u);
  Packet expected = {'x', 'y'};
  expected.insert(expected.end(), answer.begin(), answer.begin() + 12);
  EXPECT_EQ(Packet(incoming.data(), incoming.data() + 14), expected);
}

TEST_F(UdpChannelTest, CloseMarksTheChannelClosedOnce) {
  EXPECT_EQ(channel_.Close(), 0);
  EXPECT_EQ(channel_.GetState(), kChannelClosed);
  EXPECT_EQ(channel_.GetSocket(), -1);
  // The second call takes the early return for a closed channel.
  EXPECT_EQ(channel_.Close(), 0);
  EXPECT_EQ(channel_.GetState(), kChannelClosed);
}

// Uses no fixture, because the channel must never have been opened.
TEST(UdpChannel, CloseOfANewChannelDoesNothing) {
  SimpleUDPChannel channel;
  EXPECT_EQ(channel.Close(), 0);
  EXPECT_EQ(channel.GetState(), kChannelNew);
  EXPECT_EQ(channel.GetSocket(), -1);
}

TEST_F(UdpChannelTest, RefusedDatagramsFailReceiveThenSend) {
  // Once the peer is gone, each datagram sent to its port comes back as a refusal that the
  // next socket call reports.
  peer_.reset();
  Packet packet = MakePacket(602, 24, 6);
  // Succeeds although nobody listens, since the kernel only hands the datagram over; the refusal
  // arrives later.
  ASSERT_EQ(channel_.Send(packet.data(), 24), 24);
  // Without this wait, Receive could run before the refusal arrives and return 0.
  ASSERT_TRUE(WaitFor(channel_.GetSocket(), POLLERR));
  uint8_t buffer[64];
  try {
    channel_.Receive(buffer, sizeof(buffer));
    FAIL() << "refusal not reported by Receive";
  } catch (const SocketReadWriteException& e) {
    EXPECT_EQ(e.protocol(), kProtocolUdp);
    EXPECT_EQ(e.remote_port(), port_);
  }
  // Receive throws without marking the channel failed; only the Send below does that.
  EXPECT_EQ(channel_.GetState(), kChannelConnected);

  // Receive has already taken the pending error, so this send goes through and provokes a new
  // refusal.
  ASSERT_EQ(channel_.Send(packet.data(), 24), 24);
  ASSERT_TRUE(WaitFor(channel_.GetSocket(), POLLERR));
  try {
    channel_.Send(packet.data(), 24);
    FAIL() << "refusal not reported by Send";
  } catch (const SocketReadWriteException& e) {
    EXPECT_EQ(e.protocol(), kProtocolUdp);
    EXPECT_EQ(e.remote_ip(), "127.0.0.1");
  }
  EXPECT_EQ(channel_.GetState(), kChannelFailed);
  // Close returns early only for new and closed channels, so a failed one is still released and
  // marked closed.
  EXPECT_EQ(channel_.Close(), 0);
  EXPECT_EQ(channel_.GetState(), kChannelClosed);
}

class UdpChannelSendDropTest : public UdpChannelTest,
                               public ::testing::WithParamInterface<SendDropCase> {};

TEST_P(UdpChannelSendDropTest, DroppedDatagramsNeverReachThePeer) {
  constexpr int kSends = 1000;
  // A fixed seed keeps the random drops repeatable, so the arrival limits do not depend on the
  // run.
  ostrel::SeedRandom(20160302);
  channel_.DebugLost(GetParam().percent, 0);
  int accepted = 0;
  int arrived = 0;
  for (int i = 0; i < kSends; ++i) {
    Packet packet = MakePacket(602, 24, static_cast<uint32_t>(i));
    int sent = channel_.Send(packet.data(), 24);
    ASSERT_TRUE(sent == 0 || sent == 24) << sent;
    // The comparison adds 1 for a datagram that was sent and 0 for one that was dropped.
    accepted += sent == 24;
    // Drained as we go, so the peer's socket buffer never overflows.
    while (WaitFor(peer_.get(), POLLIN, 0)) {
      Packet got = PeerReceive(0);
      ASSERT_EQ(got.size(), 24u);
      ++arrived;
    }
  }
  // Dropping is switched off so that the marker itself cannot be lost to the simulation.
  channel_.DebugLost(0, 0);
  Packet marker = MakePacket(999, 8, 0);
  ASSERT_EQ(channel_.Send(marker.data(), 8), 8);
  // Collects datagrams still queued ahead of the marker, which is told apart by its 8 bytes
  // against 24. If the marker never comes, PeerReceive times out with an empty packet and the size
  // check ends the loop.
  for (Packet got = PeerReceive(); got != marker; got = PeerReceive()) {
    ASSERT_EQ(got.size(), 24u) << "marker never came";
    ++arrived;
  }
  // Each datagram reported as sent must arrive, and none reported as dropped may.
  EXPECT_EQ(arrived, accepted);
  EXPECT_GE(arrived, GetParam().fewest_arrived);
  EXPECT_LE(arrived, GetParam().most_arrived);
}

INSTANTIATE_TEST_SUITE_P(Percentages, UdpChannelSendDropTest,
                         ::testing::ValuesIn(channel_testing::kSendDropCases),
                         [](const ::testing::TestParamInfo<SendDropCase>& info) {
                           // Test names must be unique within the suite, so no two cases may share
                           // a percentage; 10 would give "percent10".
                           return "percent" + std::to_string(info.param.percent);
                         });

TEST_F(UdpChannelTest, FullReceiveDropReadsAndDiscards) {
  channel_.DebugLost(0, 100);
  Packet buffer(65535);
  for (int i = 0; i < 5; ++i) {
    ASSERT_NO_FATAL_FAILURE(PeerSend(MakePacket(602, 24, static_cast<uint32_t>(i))));
    ASSERT_TRUE(WaitFor(channel_.GetSocket(), POLLIN));
    EXPECT_EQ(channel_.Receive(buffer.data(), 65535), 0);
    // A zero timeout checks the present moment: Receive returned 0, yet the datagram must be gone
    // from the socket.
    EXPECT_FALSE(WaitFor(channel_.GetSocket(), POLLIN, 0)) << "datagram left in the socket";
  }
  channel_.DebugLost(0, 0);
  Packet last = MakePacket(602, 24, 77);
  ASSERT_NO_FATAL_FAILURE(PeerSend(last));
  ASSERT_TRUE(WaitFor(channel_.GetSocket(), POLLIN));
  ASSERT_EQ(channel_.Receive(buffer.data(), 65535), 24);
  // Matching the last packet shows that none of the five discarded ones was left ahead of it.
  EXPECT_EQ(Packet(buffer.begin(), buffer.begin() + 24), last);
}

}  // namespace
}  // namespace network

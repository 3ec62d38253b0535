/*
 * Runs CMDTCPChannel against real loopback sockets, with the test playing the server. The fixture
 * listens, lets the channel open a non-blocking connection, accepts it as `peer_` and polls
 * CheckConnected until the connect settles. Tests then write raw packets at the peer to exercise
 * the receive framing, or read and cut the peer's stream to check what the channel sent. Waiting
 * is bounded by deadlines, so a lost packet shows up as a failed expectation rather than a hang.
 * The last fixture sends from several threads at once.
 */
#include "engine/transport/network/tcp.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/transport/network/channel_test_support.h"
#include "engine/transport/network/network_exceptions.h"
#include "engine/transport/util/random.h"
#include "gtest/gtest.h"

namespace network {
namespace {

using channel_testing::Deadline;
using channel_testing::ListenTcp;
using channel_testing::MakePacket;
using channel_testing::RawHeader;
using channel_testing::ReadableBytes;
using channel_testing::ScopedFd;
using channel_testing::SendDropCase;
using channel_testing::WaitFor;
using channel_testing::WriteAll;
using Packet = std::vector<uint8_t>;

// The capacity most tests hand to Receive. It is smaller than the channel's own buffer, so it and
// not the framing limit decides which packets are dropped.
constexpr int kSessionCapacity = 65535;

Packet Concat(const Packet& a, const Packet& b) {
  Packet joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  return joined;
}

// Reads the peer's side of the stream and cuts it into control packets until `done` accepts
// the packets so far or the wait ends. A header that cannot be right ends the reading too.
std::vector<Packet> ReadPackets(int fd, const std::function<bool(const std::vector<Packet>&)>& done) {
  std::vector<Packet> packets;
  Packet pending;
  auto deadline = Deadline();
  uint8_t chunk[65536];
  // `done` sees the list again after each chunk has been cut up, so more packets than it asked for
  // may be returned.
  while (!done(packets) && std::chrono::steady_clock::now() < deadline) {
    // A short wait, so that the deadline is looked at again even when nothing arrives.
    if (!WaitFor(fd, POLLIN, 50))
      continue;
    ssize_t got = recv(fd, chunk, sizeof(chunk), 0);
    // The channel closed the connection (0) or the read failed; the whole packets read so far are
    // still returned.
    if (got <= 0)
      break;
    pending.insert(pending.end(), chunk, chunk + got);
    // One chunk can hold several packets or part of one. The length sits in bytes 4 to 7, so eight
    // bytes are needed before it can be read.
    while (pending.size() >= 8) {
      uint32_t length = channel_testing::GetBe32(pending.data() + 4);
      // Without the lower bound a length of 0 would add empty packets forever, as nothing would be
      // erased from `pending`.
      if (pending[1] != 1 || length < 8)
        return packets;
      if (pending.size() < length)
        break;
      packets.emplace_back(pending.begin(), pending.begin() + length);
      pending.erase(pending.begin(), pending.begin() + length);
    }
  }
  return packets;
}

uint16_t CommandOf(const Packet& packet) {
  // The command is big-endian in bytes 2 and 3: 0x03 0xE7 gives 3 * 256 + 231 = 999.
  return static_cast<uint16_t>(packet[2] << 8 | packet[3]);
}

class TcpChannelTest : public ::testing::Test {
 protected:
  // The port comes from the listener, so tests have to read it from `port_` rather than assume a
  // number.
  void SetUp() override {
    listener_ = ListenTcp(&port_);
    ASSERT_TRUE(listener_.valid());
  }

  // A failed ASSERT in a helper returns from the helper alone, which is why callers wrap this and
  // Connect in ASSERT_NO_FATAL_FAILURE.
  void OpenAndAccept() {
    channel_.Open("127.0.0.1", port_, true);
    // Holds even if the kernel has already finished the handshake, because only CheckConnected
    // moves the state on.
    ASSERT_EQ(channel_.GetState(), kChannelConnecting);
    ASSERT_TRUE(WaitFor(listener_.get(), POLLIN));
    peer_ = ScopedFd(accept(listener_.get(), nullptr, nullptr));
    ASSERT_TRUE(peer_.valid());
  }

  void Connect() {
    ASSERT_NO_FATAL_FAILURE(OpenAndAccept());
    ASSERT_EQ(CheckUntilSettled(), 0);
    ASSERT_EQ(channel_.GetState(), kChannelConnected);
  }

  // CheckConnected until it stops answering "still connecting".
  int CheckUntilSettled() {
    // Returns 1 if the deadline passes first, and lets the exception of a failed connect through
    // to the caller.
    auto deadline = Deadline();
    int result = channel_.CheckConnected();
    while (result == 1 && std::chrono::steady_clock::now() < deadline) {
      WaitFor(channel_.GetSocket(), POLLOUT, 10);
      result = channel_.CheckConnected();
    }
    return result;
  }

  // Receive until a packet comes out; between calls that return 0 it waits for more bytes.
  int ReceiveSoon(void* buffer, int capacity) {
    // Returns 0 if the deadline passes first; a negative result from Receive is handed back at
    // once.
    auto deadline = Deadline();
    while (std::chrono::steady_clock::now() < deadline) {
      int received = channel_.Receive(buffer, capacity);
      if (received != 0)
        return received;
      // The wait is short because the next packet may already be in the channel's buffer, where
      // the socket would not show as readable.
      WaitFor(channel_.GetSocket(), POLLIN, 10);
    }
    return 0;
  }

  // The peer reads on a thread of its own until `done`; meanwhile this thread flushes what the
  // channel still holds, adding what left to `sent_bytes`.
  std::vector<Packet> FlushWhilePeerReads(
      const std::function<bool(const std::vector<Packet>&)>& done, int* sent_bytes) {
    // Filled by the reader thread and read here only after join, so it needs no lock.
    std::vector<Packet> packets;
    // Tells the flushing loop to stop. The reader clears it on success, on a closed connection and
    // at its deadline alike, so the loop ends in each case.
    std::atomic<bool> reading{true};
    std::thread reader([&] {
      packets = ReadPackets(peer_.get(), done);
      reading = false;
    });
    // Reading and flushing have to overlap: once the kernel's buffers are full, Flush makes no
    // progress until the peer takes bytes out.
    while (reading.load()) {
      int sent = channel_.Flush();
      if (sent > 0)
        *sent_bytes += sent;
      else
        WaitFor(channel_.GetSocket(), POLLOUT, 10);
    }
    reader.join();
    return packets;
  }

  uint16_t port_ = 0;
  ScopedFd listener_;
  // The server's end of the connection, filled in by OpenAndAccept.
  ScopedFd peer_;
  CMDTCPChannel channel_;
};

// One read can bring in several packets, but a Receive call hands out one; the rest stays in the
// channel's buffer.
TEST_F(TcpChannelTest, PacketsOfOneWriteComeOutOfSeparateReceives) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  Packet first = MakePacket(602, 20, 1);
  Packet second = MakePacket(603, 45, 2);
  // The joined temporary lives until the full expression ends, so its data stays valid during the
  // write.
  ASSERT_TRUE(WriteAll(peer_.get(), Concat(first, second).data(), first.size() + second.size()));

  Packet buffer(kSessionCapacity);
  ASSERT_EQ(ReceiveSoon(buffer.data(), kSessionCapacity), 20);
  EXPECT_EQ(Packet(buffer.begin(), buffer.begin() + 20), first);
  // The second packet is already buffered: it must come out without new bytes on the socket.
  ASSERT_EQ(ReadableBytes(channel_.GetSocket()), 0);
  ASSERT_EQ(channel_.Receive(buffer.data(), kSessionCapacity), 45);
  EXPECT_EQ(Packet(buffer.begin(), buffer.begin() + 45), second);
  // The buffer is used up and the connection still open, so the answer is 0 and not an exception.
  EXPECT_EQ(channel_.Receive(buffer.data(), kSessionCapacity), 0);
}

// A read of 0 bytes is reported by exception, but Receive leaves the state alone, unlike Send,
// which sets it to failed.
TEST_F(TcpChannelTest, ClosedPeerMakesReceiveThrowAndKeepsState) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  peer_.reset();
  // The close makes the socket readable. Without this wait Receive could run too early and return
  // 0.
  ASSERT_TRUE(WaitFor(channel_.GetSocket(), POLLIN));
  uint8_t buffer[64];
  try {
    channel_.Receive(buffer, sizeof(buffer));
    FAIL() << "Receive after the peer closed did not throw";
  } catch (const SocketReadWriteException& e) {
    EXPECT_EQ(e.protocol(), kProtocolTcp);
    EXPECT_EQ(e.remote_ip(), "127.0.0.1");
    EXPECT_EQ(e.remote_port(), port_);
    EXPECT_EQ(e.GetName(), "SocketReadWriteException");
  }
  EXPECT_EQ(channel_.GetState(), kChannelConnected);
}

// A socket that is both readable and writable must not be taken for a failed one; its pending
// error decides.
TEST_F(TcpChannelTest, ServerThatSpeaksFirstDoesNotFailTheConnect) {
  ASSERT_NO_FATAL_FAILURE(OpenAndAccept());
  Packet greeting = MakePacket(601, 30, 9);
  ASSERT_TRUE(WriteAll(peer_.get(), greeting.data(), greeting.size()));
  // Readable and writable at once when CheckConnected first looks.
  ASSERT_TRUE(WaitFor(channel_.GetSocket(), POLLIN));

  EXPECT_EQ(CheckUntilSettled(), 0);
  EXPECT_EQ(channel_.GetState(), kChannelConnected);
  Packet buffer(kSessionCapacity);
  // The greeting arrived before the channel was declared connected and must still come out whole.
  ASSERT_EQ(ReceiveSoon(buffer.data(), kSessionCapacity), 30);
  EXPECT_EQ(Packet(buffer.begin(), buffer.begin() + 30), greeting);
}

TEST_F(TcpChannelTest, RefusedConnectFailsInCheckConnected) {
  // A bound socket that does not listen answers every connect with a reset.
  uint16_t closed_port = 0;
  ScopedFd not_listening = channel_testing::BindLoopback(SOCK_STREAM, &closed_port);
  ASSERT_TRUE(not_listening.valid());

  // A non-blocking connect has no verdict yet, so the refusal must not surface in Open.
  ASSERT_NO_THROW(channel_.Open("127.0.0.1", closed_port, true));
  EXPECT_EQ(channel_.GetState(), kChannelConnecting);
  // The refusal makes the socket writable, after which CheckConnected finds the pending error.
  ASSERT_TRUE(WaitFor(channel_.GetSocket(), POLLOUT));
  try {
    CheckUntilSettled();
    FAIL() << "a refused connect was not reported";
  } catch (const SocketConnectException& e) {
    EXPECT_NE(e.GetMessage().find("error: check_connected failed"), std::string::npos)
        << e.GetMessage();
    // Throwing does not close the socket, so the descriptor in the exception is still the
    // channel's.
    EXPECT_EQ(e.socket(), channel_.GetSocket());
    EXPECT_EQ(e.remote_ip(), "127.0.0.1");
    EXPECT_EQ(e.remote_port(), closed_port);
    EXPECT_EQ(e.protocol(), kProtocolTcp);
  }
  EXPECT_EQ(channel_.GetState(), kChannelFailed);

  Packet packet = MakePacket(502, 24, 1);
  uint8_t buffer[64];
  // The failed state turns Send and Receive into plain -1 answers; the exception is thrown once,
  // by the check that discovers the failure.
  EXPECT_EQ(channel_.Send(packet.data(), static_cast<int>(packet.size())), -1);
  EXPECT_EQ(channel_.Receive(buffer, sizeof(buffer)), -1);
  EXPECT_EQ(channel_.Flush(), 0);
  EXPECT_EQ(channel_.Close(), 0);
  // Close gives up the descriptor and leaves the state, so the failure can still be read
  // afterwards.
  EXPECT_EQ(channel_.GetState(), kChannelFailed);
  EXPECT_EQ(channel_.GetSocket(), -1);
}

// The new state is neither connecting nor connected, so CheckConnected answers -1 and Send and
// Receive pass that on. Flush reports 0 because it merely has nothing it may send.
TEST(TcpChannel, NewChannelNeitherSendsNorReceives) {
  CMDTCPChannel channel;
  EXPECT_EQ(channel.GetState(), kChannelNew);
  EXPECT_EQ(channel.GetSocket(), -1);
  EXPECT_EQ(channel.GetAddress(), nullptr);
  Packet packet = MakePacket(502, 24, 1);
  uint8_t buffer[64];
  EXPECT_EQ(channel.Send(packet.data(), static_cast<int>(packet.size())), -1);
  EXPECT_EQ(channel.Receive(buffer, sizeof(buffer)), -1);
  EXPECT_EQ(channel.CheckConnected(), -1);
  EXPECT_EQ(channel.Flush(), 0);
  EXPECT_EQ(channel.Close(), 0);
  EXPECT_EQ(channel.GetState(), kChannelNew);
}

TEST_F(TcpChannelTest, CloseShutsTheConnectionAndKeepsState) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  EXPECT_EQ(channel_.Close(), 0);
  // The state alone does not tell whether a socket is still there; after Close the descriptor of
  // -1 does.
  EXPECT_EQ(channel_.GetState(), kChannelConnected);
  EXPECT_EQ(channel_.GetSocket(), -1);
  ASSERT_TRUE(WaitFor(peer_.get(), POLLIN));
  uint8_t byte;
  // recv giving 0 is the end of the stream, so the peer sees an orderly close and not a reset.
  EXPECT_EQ(recv(peer_.get(), &byte, 1, 0), 0);
}

// The address stays with the channel after connecting, since the exceptions and callers take the
// peer's address and port from it.
TEST_F(TcpChannelTest, OpenResolvesAndConnectsToThePeer) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  const addrinfo* address = channel_.GetAddress();
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->ai_socktype, SOCK_STREAM);
  EXPECT_EQ(RemoteAddressText(address->ai_addr), "127.0.0.1");
  EXPECT_EQ(RemotePort(address->ai_addr), port_);
}

TEST_F(TcpChannelTest, PacketLongerThanCapacityIsDroppedWithoutOverrun) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  Packet oversized = MakePacket(602, 100, 3);
  Packet next = MakePacket(602, 20, 4);
  // 100 + 20 bytes in one write, so the packet that fits sits directly behind the one that does
  // not.
  ASSERT_TRUE(WriteAll(peer_.get(), Concat(oversized, next).data(), 120));
  ASSERT_TRUE(WaitFor(channel_.GetSocket(), POLLIN));

  // The fill value makes a stray write visible, both for the dropped packet and behind the 20
  // bytes of the next one (128 - 20 = 108).
  Packet buffer(128, 0xEE);
  // The dropped packet is erased from the buffer by its full length, which leaves the stream
  // positioned at the next header.
  EXPECT_EQ(channel_.Receive(buffer.data(), 50), 0);
  EXPECT_EQ(buffer, Packet(128, 0xEE));
  ASSERT_EQ(ReceiveSoon(buffer.data(), 50), 20);
  EXPECT_EQ(Packet(buffer.begin(), buffer.begin() + 20), next);
  EXPECT_EQ(Packet(buffer.begin() + 20, buffer.end()), Packet(108, 0xEE));
}

// The upper limit is inclusive: a packet of exactly 1048576 bytes fills the receive buffer to the
// last byte. The 40 bytes behind it can be taken in only after that packet has been handed out and
// erased.
TEST_F(TcpChannelTest, LargestAcceptedPacketFillsTheWholeBuffer) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  Packet largest = MakePacket(602, CMDTCPChannel::kChannelBufferSize, 5);
  Packet next = MakePacket(603, 40, 6);
  // Written from a second thread, because a write of this size can block until the channel has
  // read part of it.
  std::thread writer([&] { WriteAll(peer_.get(), Concat(largest, next).data(),
                                    largest.size() + next.size()); });

  Packet buffer(CMDTCPChannel::kChannelBufferSize);
  int received = ReceiveSoon(buffer.data(), static_cast<int>(buffer.size()));
  // Results are kept and asserted after join. A failed ASSERT before it would return with the
  // thread still joinable, and destroying such a thread ends the program.
  int received_next = 0;
  if (received == CMDTCPChannel::kChannelBufferSize) {
    EXPECT_TRUE(buffer == largest);
    received_next = ReceiveSoon(buffer.data(), static_cast<int>(buffer.size()));
  }
  writer.join();
  ASSERT_EQ(received, CMDTCPChannel::kChannelBufferSize);
  ASSERT_EQ(received_next, 40);
  EXPECT_EQ(Packet(buffer.begin(), buffer.begin() + 40), next);
}

// A packet cut into pieces: each piece but the last arrives on its own and leaves Receive at 0.
class TcpChannelSplitTest : public TcpChannelTest,
                            public ::testing::WithParamInterface<std::vector<size_t>> {};

TEST_P(TcpChannelSplitTest, PacketComesOutOnTheCallThatCompletesIt) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  Packet packet = MakePacket(602, 40, 7);
  Packet buffer(kSessionCapacity);
  size_t start = 0;
  // The cuts are offsets into the packet, not piece lengths: {3, 8, 9, 30} writes 3, 5, 1 and 21
  // bytes in the loop and the last 10 after it.
  for (size_t cut : GetParam()) {
    ASSERT_TRUE(WriteAll(peer_.get(), packet.data() + start, cut - start));
    ASSERT_TRUE(WaitFor(channel_.GetSocket(), POLLIN));
    EXPECT_EQ(channel_.Receive(buffer.data(), kSessionCapacity), 0) << "after byte " << cut;
    // An empty socket together with a result of 0 shows that the piece was moved into the
    // channel's buffer and is kept there between calls.
    EXPECT_EQ(ReadableBytes(channel_.GetSocket()), 0) << "piece not taken in";
    start = cut;
  }
  ASSERT_TRUE(WriteAll(peer_.get(), packet.data() + start, packet.size() - start));
  ASSERT_EQ(ReceiveSoon(buffer.data(), kSessionCapacity), 40);
  EXPECT_EQ(Packet(buffer.begin(), buffer.begin() + 40), packet);
}

// The cuts sit on the framing's edges: a single byte, one byte short of the header, exactly the
// header, and one byte short of the packet.
INSTANTIATE_TEST_SUITE_P(Cuts, TcpChannelSplitTest,
                         ::testing::Values(std::vector<size_t>{1}, std::vector<size_t>{7},
                                           std::vector<size_t>{8}, std::vector<size_t>{39},
                                           std::vector<size_t>{3, 8, 9, 30}));

// Only one of the two fields is wrong in a case; the other holds a value the channel accepts.
struct BadHeaderCase {
  const char* name;
  uint8_t version;
  uint32_t total_length;
};

class TcpChannelBadHeaderTest : public TcpChannelTest,
                                public ::testing::WithParamInterface<BadHeaderCase> {};

// The header alone has to cause the exception, without waiting for the length it announces.
// TakePacket throws before erasing anything, so the same header is still at the front on the
// second call and is refused again.
TEST_P(TcpChannelBadHeaderTest, ThrowsOnTheCallThatReadsTheHeader) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  Packet header = RawHeader(GetParam().version, 602, GetParam().total_length);
  // Bytes after the header give the channel something it could wrongly go on to read.
  header.resize(header.size() + 8, 0x55);
  ASSERT_TRUE(WriteAll(peer_.get(), header.data(), header.size()));
  ASSERT_TRUE(WaitFor(channel_.GetSocket(), POLLIN));

  Packet buffer(kSessionCapacity);
  try {
    channel_.Receive(buffer.data(), kSessionCapacity);
    FAIL() << "header accepted";
  } catch (const SocketReadWriteException& e) {
    EXPECT_EQ(e.protocol(), kProtocolTcp);
    EXPECT_NE(e.GetMessage().find("bad control packet header"), std::string::npos);
  }
  // Nothing more comes out of this stream.
  EXPECT_THROW(channel_.Receive(buffer.data(), kSessionCapacity), SocketReadWriteException);
}

// 7 and 1048577 lie just outside the accepted range of 8 to 1048576. The largest 32-bit value
// would be negative as an int, so it also checks that the comparison is unsigned.
INSTANTIATE_TEST_SUITE_P(
    Headers, TcpChannelBadHeaderTest,
    ::testing::Values(BadHeaderCase{"version2", 2, 24}, BadHeaderCase{"version0", 0, 24},
                      BadHeaderCase{"length7", 1, 7}, BadHeaderCase{"length0", 1, 0},
                      BadHeaderCase{"lengthAboveBuffer", 1, CMDTCPChannel::kChannelBufferSize + 1},
                      BadHeaderCase{"lengthMax", 1, 0xFFFFFFFFu}),
    [](const ::testing::TestParamInfo<BadHeaderCase>& info) { return info.param.name; });

// Runs over drop percentages, each with the range for the number of packets that may arrive.
class TcpChannelSendDropTest : public TcpChannelTest,
                               public ::testing::WithParamInterface<SendDropCase> {};

TEST_P(TcpChannelSendDropTest, DroppedPacketsNeverReachThePeer) {
  constexpr int kSends = 1000;
  constexpr uint16_t kMarker = 999;
  ASSERT_NO_FATAL_FAILURE(Connect());
  // A fixed seed makes the engine's random numbers repeat from run to run.
  ostrel::SeedRandom(20160302);
  // The first percentage applies to sending, the second to receiving.
  channel_.DebugLost(GetParam().percent, 0);
  int sent_bytes = 0;
  for (int i = 0; i < kSends; ++i) {
    Packet packet = MakePacket(602, 24, static_cast<uint32_t>(i));
    int sent = channel_.Send(packet.data(), 24);
    // A dropped packet and a full socket both give 0, so drops cannot be counted here; the peer's
    // packets are counted instead.
    ASSERT_GE(sent, 0);
    sent_bytes += sent;
  }
  // Dropping is switched off so that the marker is sure to be queued. The reader stops at it, and
  // without it would run into its deadline.
  channel_.DebugLost(0, 0);
  Packet marker = MakePacket(kMarker, 8, 0);
  int marker_sent = channel_.Send(marker.data(), 8);
  ASSERT_GE(marker_sent, 0);
  sent_bytes += marker_sent;

  std::vector<Packet> packets = FlushWhilePeerReads([](const std::vector<Packet>& got) {
    return !got.empty() && CommandOf(got.back()) == kMarker;
  }, &sent_bytes);
  ASSERT_FALSE(packets.empty());
  ASSERT_EQ(CommandOf(packets.back()), kMarker);
  packets.pop_back();
  int arrived = static_cast<int>(packets.size());
  EXPECT_GE(arrived, GetParam().fewest_arrived);
  EXPECT_LE(arrived, GetParam().most_arrived);
  // Bytes reported by Send and by the later flushes must add up to what the peer got: 500
  // arrivals, for example, make 500 * 24 + 8 = 12008.
  EXPECT_EQ(sent_bytes, arrived * 24 + 8);
  // What arrived are whole packets in the order they were sent.
  int last_seed = -1;
  for (const Packet& packet : packets) {
    int seed = -1;
    // The search starts behind the last match, so a repeated or reordered packet finds no partner.
    // `seed` then stays -1 and the assertion below fails.
    for (int i = last_seed + 1; i < kSends && seed < 0; ++i) {
      if (MakePacket(602, 24, static_cast<uint32_t>(i)) == packet)
        seed = i;
    }
    ASSERT_GT(seed, last_seed);
    last_seed = seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Percentages, TcpChannelSendDropTest,
                         ::testing::ValuesIn(channel_testing::kSendDropCases),
                         [](const ::testing::TestParamInfo<SendDropCase>& info) {
                           return "percent" + std::to_string(info.param.percent);
                         });

// The receive drop is decided before the socket is read, so on this channel it delays bytes and
// does not lose them.
TEST_F(TcpChannelTest, FullReceiveDropLeavesDataInTheSocket) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  Packet packet = MakePacket(602, 32, 8);
  ASSERT_TRUE(WriteAll(peer_.get(), packet.data(), packet.size()));
  ASSERT_TRUE(WaitFor(channel_.GetSocket(), POLLIN));

  channel_.DebugLost(0, 100);
  Packet buffer(kSessionCapacity);
  // Many calls, so that a drop which holds only some of the time would be noticed.
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(channel_.Receive(buffer.data(), kSessionCapacity), 0);
  EXPECT_EQ(ReadableBytes(channel_.GetSocket()), 32);

  channel_.DebugLost(0, 0);
  // A single call is enough once dropping is off, because the whole packet has been waiting in the
  // socket.
  ASSERT_EQ(channel_.Receive(buffer.data(), kSessionCapacity), 32);
  EXPECT_EQ(Packet(buffer.begin(), buffer.begin() + 32), packet);
}

// Packets sent from several threads at once must reach the peer whole and, per thread, in
// order: queueing a packet and sending it are one step under the channel's send lock.
class TcpChannelThreads : public TcpChannelTest {
 protected:
  static constexpr int kThreads = 4;
  static constexpr int kPacketsPerThread = 250;

  // Spreads the lengths over 8 to 1407 bytes, so packet borders fall at irregular places. Thread
  // 3, index 100 gives 8 + (3700 + 33) % 1400 = 941.
  static uint32_t LengthOf(int thread, int index) {
    return 8 + static_cast<uint32_t>((index * 37 + thread * 11) % 1400);
  }
  // The command names the thread and the seed names the packet: thread 2, index 7 is command 1002
  // with seed 200007. An index stays below 100000, so seeds do not collide between threads.
  static Packet PacketOf(int thread, int index) {
    return MakePacket(static_cast<uint16_t>(1000 + thread), LengthOf(thread, index),
                      static_cast<uint32_t>(thread * 100000 + index));
  }
};

TEST_F(TcpChannelThreads, PacketsFromFourSendersArriveWhole) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  // The 1000 packets together stay below 700000 bytes. That is less than the send buffer holds, so
  // none is lost for want of room, however slowly the peer reads.
  int total_bytes = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPacketsPerThread; ++i)
      total_bytes += static_cast<int>(LengthOf(t, i));
  }

  std::atomic<int> sent_bytes{0};
  std::atomic<int> senders_left{kThreads};
  // Failures are noted in a flag and checked on the main thread, since an ASSERT in a sender would
  // end only its lambda.
  std::atomic<bool> send_failed{false};
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the thread is running.
    senders.emplace_back([&, t] {
      for (int i = 0; i < kPacketsPerThread; ++i) {
        Packet packet = PacketOf(t, i);
        int sent = channel_.Send(packet.data(), static_cast<int>(packet.size()));
        if (sent < 0)
          send_failed = true;
        else
          sent_bytes += sent;
      }
      // The flusher runs until this count reaches 0; what is still queued then is left to the main
      // thread's flushing.
      --senders_left;
    });
  }
  // A flusher runs alongside, as the transport's timer does.
  std::thread flusher([&] {
    while (senders_left.load() > 0) {
      int sent = channel_.Flush();
      if (sent > 0)
        sent_bytes += sent;
    }
  });
  // A plain int will do: the flushing that adds to it runs on this thread, not on the reader's.
  int flushed_later = 0;
  std::vector<Packet> received = FlushWhilePeerReads(
      [](const std::vector<Packet>& got) { return got.size() == kThreads * kPacketsPerThread; },
      &flushed_later);
  // The total is complete only after the senders and the flusher are joined, because they add to
  // it until they end.
  for (std::thread& sender : senders)
    sender.join();
  flusher.join();
  sent_bytes += flushed_later;

  EXPECT_FALSE(send_failed.load());
  EXPECT_EQ(sent_bytes.load(), total_bytes);
  ASSERT_EQ(received.size(), static_cast<size_t>(kThreads * kPacketsPerThread));
  // The next packet expected from each thread. Packets of different threads may interleave freely,
  // but within one thread the order must hold.
  int next_index[kThreads] = {};
  for (const Packet& packet : received) {
    int thread = CommandOf(packet) - 1000;
    // The range is checked before `thread` is used as an index, as a damaged command could give a
    // number outside it.
    ASSERT_GE(thread, 0);
    ASSERT_LT(thread, kThreads);
    ASSERT_EQ(packet, PacketOf(thread, next_index[thread]))
        << "thread " << thread << " packet " << next_index[thread];
    ++next_index[thread];
  }
}

}  // namespace
}  // namespace network

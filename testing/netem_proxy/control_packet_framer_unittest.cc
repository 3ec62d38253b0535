/*
 * Checks that the framer cuts a byte stream back into the packets it was built from, whatever the
 * piece size, that it stops at a header it cannot follow, and that socket states become the right
 * read results. Packet builds input with a predictable body, and Cut feeds it through Append and
 * drains Next after each piece. The socket test takes the other way in, through ReadFrom.
 */
#include "testing/netem_proxy/control_packet_framer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "gtest/gtest.h"
#include "testing/netem_proxy/control_packet_bytes.h"

namespace sorvetil::netem {
namespace {

// The length field counts the 8 header bytes, so a 40-byte body announces 48. Body byte i is i *
// 31 + command cut to 8 bits (for 502: 246, 21, ...), so a cut at the wrong offset shows up when
// packets are compared.
Bytes Packet(uint16_t command, size_t body_size) {
  Bytes packet = ControlHeader(1, command, static_cast<uint32_t>(8 + body_size));
  for (size_t i = 0; i < body_size; ++i) packet.push_back(static_cast<uint8_t>(i * 31 + command));
  return packet;
}

// Feeds `stream` in pieces of `piece` bytes and collects every packet the framer gives out.
std::vector<Bytes> Cut(const Bytes& stream, size_t piece) {
  ControlPacketFramer framer;
  std::vector<Bytes> packets;
  for (size_t at = 0; at < stream.size(); at += piece) {
    size_t size = std::min(piece, stream.size() - at);
    EXPECT_TRUE(framer.Append(stream.data() + at, size));
    Bytes packet;
    // One piece can complete several packets, so Next is called until it runs dry. That leaves at
    // most a partial packet buffered and room for the next Append.
    while (framer.Next(&packet) == ControlPacketFramer::NextResult::kPacket)
      packets.push_back(packet);
  }
  // The streams end on a packet boundary, so any byte left over means a wrong cut.
  EXPECT_EQ(framer.buffered(), 0u);
  return packets;
}

TEST(ControlPacketFramerTest, CutsTheStreamAtEveryLengthFieldHoweverItIsSplit) {
  const std::vector<Bytes> packets = {Packet(502, 40), Packet(503, 0), Packet(602, 1400),
                                      Packet(600, 185), Packet(501, 22)};
  Bytes stream = Concat(packets);
  // Whole stream at once, one byte at a time, pieces that split headers, and odd sizes.
  for (size_t piece : {stream.size(), size_t{1}, size_t{3}, size_t{7}, size_t{100}, size_t{1000}})
    EXPECT_EQ(Cut(stream, piece), packets) << "pieces of " << piece;
}

TEST(ControlPacketFramerTest, TakesAPacketOfExactlyTheLargestLength) {
  // The body is 8 bytes short of the limit, so the total length is exactly 1048576. That fills 16
  // pieces of 65536, and the 12-byte packet behind it arrives in the 17th.
  Bytes largest = Packet(602, ControlPacketFramer::kMaxPacketLength - 8);
  EXPECT_EQ(Cut(Concat({largest, Packet(503, 4)}), 65536),
            (std::vector<Bytes>{largest, Packet(503, 4)}));
}

TEST(ControlPacketFramerTest, RefusesHeadersThatCannotBeFollowedForGood) {
  struct Case {
    Bytes header;
    const char* reason;
  };
  // Each value sits just outside what is accepted, except 0, which would otherwise take out an
  // empty packet without ever moving on.
  const Case cases[] = {
      {ControlHeader(2, 502, 40), "version 2"},
      {ControlHeader(0, 502, 40), "version 0"},
      {ControlHeader(1, 502, 7), "total length 7"},
      {ControlHeader(1, 502, 0), "total length 0"},
      {ControlHeader(1, 502, ControlPacketFramer::kMaxPacketLength + 1), "total length 1048577"},
  };
  for (const Case& c : cases) {
    ControlPacketFramer framer;
    // The packet in front of the bad header must still come out whole.
    Bytes stream = Concat({Packet(502, 10), c.header, Packet(502, 10)});
    ASSERT_TRUE(framer.Append(stream.data(), stream.size()));
    Bytes packet;
    EXPECT_EQ(framer.Next(&packet), ControlPacketFramer::NextResult::kPacket);
    EXPECT_EQ(packet, Packet(502, 10));
    EXPECT_EQ(framer.Next(&packet), ControlPacketFramer::NextResult::kBadHeader) << c.reason;
    EXPECT_EQ(framer.bad_header_reason(), c.reason);
    // Nothing behind a bad header is trusted, even a sound-looking packet.
    Bytes more = Packet(503, 2);
    framer.Append(more.data(), more.size());
    EXPECT_EQ(framer.Next(&packet), ControlPacketFramer::NextResult::kBadHeader) << c.reason;
  }
}

TEST(ControlPacketFramerTest, ReadsFromASocketAndTellsEndOfStream) {
  int fds[2];
  // Without SOCK_NONBLOCK the first ReadFrom would block on the empty socket instead of returning
  // kNothing.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
  ControlPacketFramer framer;
  EXPECT_EQ(framer.ReadFrom(fds[0]), ControlPacketFramer::ReadResult::kNothing);
  Bytes stream = Concat({Packet(502, 30), Packet(503, 12)});
  ASSERT_EQ(write(fds[1], stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
  EXPECT_EQ(framer.ReadFrom(fds[0]), ControlPacketFramer::ReadResult::kData);
  Bytes packet;
  EXPECT_EQ(framer.Next(&packet), ControlPacketFramer::NextResult::kPacket);
  EXPECT_EQ(packet, Packet(502, 30));
  EXPECT_EQ(framer.Next(&packet), ControlPacketFramer::NextResult::kPacket);
  EXPECT_EQ(packet, Packet(503, 12));
  EXPECT_EQ(framer.Next(&packet), ControlPacketFramer::NextResult::kNeedMore);
  // Closing the writing end makes recv return 0 once the data is read, which is reported as
  // kClosed.
  close(fds[1]);
  EXPECT_EQ(framer.ReadFrom(fds[0]), ControlPacketFramer::ReadResult::kClosed);
  close(fds[0]);
}

}  // namespace
}  // namespace sorvetil::netem

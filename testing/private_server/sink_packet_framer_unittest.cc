/*
 * Checks that packet boundaries depend on the size fields alone and not on how reads split the
 * stream. Packet builds the input and FeedInSteps plays the reads, collecting what the framer
 * delivers. The cases cover whole streams, cut streams, broken headers and the upper size bound.
 */
#include "testing/private_server/sink_packet_framer.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/private_server/sink_test_packets.h"

namespace sorvetil::private_server {
namespace {

using test::Bytes;

// A packet whose body (up to 4 KiB of it) counts up.
Bytes Packet(uint16_t command, uint32_t size, uint8_t marker = 0xFF, uint8_t version = 1) {
  Bytes packet = test::Header(command, size, marker, version);
  // The cap lets a header claim 4 GiB without the test building it; a size of 8 or less adds no
  // body.
  for (uint32_t i = 8; i < size && i < 4096; ++i) packet.push_back(static_cast<uint8_t>(i));
  return packet;
}

// Feeds `bytes` in pieces of `step` and collects the packets.
std::vector<Bytes> FeedInSteps(SinkPacketFramer* framer, const Bytes& bytes, size_t step) {
  std::vector<Bytes> packets;
  for (size_t at = 0; at < bytes.size(); at += step) {
    // The result is ignored on purpose of the loop: pieces after a broken header are still
    // offered, and must yield no packets.
    framer->Feed(bytes.data() + at, std::min(step, bytes.size() - at),
                 [&](const Bytes& packet) { packets.push_back(packet); });
  }
  return packets;
}

TEST(SinkPacketFramerTest, CutsPacketsWhateverTheReadsLookLike) {
  Bytes stream;
  const std::vector<Bytes> sent = {Packet(354, 69), Packet(356, 29), Packet(356, 1200),
                                   Packet(999, 8)};
  for (const Bytes& packet : sent) stream.insert(stream.end(), packet.begin(), packet.end());
  // Steps 7, 8 and 9 end the first read just before, at and just after the end of the 8-byte
  // header; the last step gives all 1306 bytes in one call.
  for (size_t step : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{100}, stream.size()}) {
    SCOPED_TRACE("step " + std::to_string(step));
    SinkPacketFramer framer;
    EXPECT_EQ(FeedInSteps(&framer, stream, step), sent);
    EXPECT_EQ(framer.error(), "");
    EXPECT_FALSE(framer.mid_packet());
  }
}

TEST(SinkPacketFramerTest, TruncatedStreamIsHeldNotDelivered) {
  // Cuts inside the header, right after it, and inside the body.
  for (size_t keep : {size_t{3}, size_t{8}, size_t{40}}) {
    SinkPacketFramer framer;
    const Bytes packet = Packet(356, 100);
    EXPECT_TRUE(FeedInSteps(&framer, Bytes(packet.begin(), packet.begin() + keep), 5).empty());
    EXPECT_TRUE(framer.mid_packet()) << keep;
  }
}

TEST(SinkPacketFramerTest, BrokenHeadersStopTheStream) {
  struct Case {
    const char* name;
    Bytes header;
    const char* error;
  };
  const Case cases[] = {
      {"wrong marker", Packet(356, 29, 0xFE), "marker 254"},
      {"wrong version", Packet(356, 29, 0xFF, 2), "version 2"},
      {"size 0", Packet(356, 0), "size field 0 is below"},
      {"size 7", Packet(356, 7), "size field 7 is below"},
      {"one byte over the bound", Packet(356, SinkPacketFramer::kMaxPacketSize + 1),
       "is above the bound"},
      {"4 GiB", Packet(356, 0xFFFFFFFF), "size field 4294967295 is above"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SinkPacketFramer framer;
    // Just the 8 header bytes are kept, so the sound packet begins directly behind the broken
    // header and would be delivered if the framer resumed there.
    Bytes stream(c.header.begin(), c.header.begin() + 8);
    const Bytes good = Packet(356, 29);
    stream.insert(stream.end(), good.begin(), good.end());
    EXPECT_TRUE(FeedInSteps(&framer, stream, 3).empty());
    EXPECT_NE(framer.error().find(c.error), std::string::npos) << framer.error();
    // Nothing after the fault is taken, even a sound packet.
    int later = 0;
    EXPECT_FALSE(framer.Feed(good.data(), good.size(), [&](const Bytes&) { ++later; }));
    EXPECT_EQ(later, 0);
  }
}

TEST(SinkPacketFramerTest, LargestPacketPassesAndAFloodOfSmallOnesAllCome) {
  SinkPacketFramer framer;
  Bytes big = Packet(356, SinkPacketFramer::kMaxPacketSize);
  // Packet stops filling at 4096 bytes, so the rest is padded to match the size field.
  big.resize(SinkPacketFramer::kMaxPacketSize, 0xAB);
  size_t delivered = 0;
  EXPECT_TRUE(framer.Feed(big.data(), big.size(),
                          [&](const Bytes& packet) { delivered = packet.size(); }));
  EXPECT_EQ(delivered, SinkPacketFramer::kMaxPacketSize);

  Bytes flood;
  const Bytes small = Packet(356, 30);
  // 3,000,000 bytes in a single Feed, on the framer that has just delivered the largest packet:
  // its state must be back at the start of a header.
  for (int i = 0; i < 100000; ++i) flood.insert(flood.end(), small.begin(), small.end());
  int count = 0;
  EXPECT_TRUE(framer.Feed(flood.data(), flood.size(), [&](const Bytes&) { ++count; }));
  EXPECT_EQ(count, 100000);
}

}  // namespace
}  // namespace sorvetil::private_server

/*
 * Runs hand-made byte streams through the reader and compares the packets that come out. Header
 * and StateAnswer build the input, and Feed plays the transport, repeating read and DidRead until
 * the stream is used up or the reader reports bad framing. The cases vary read sizes, header
 * fields and the size limits.
 */
#include "service/media/live/private_road/proto_packet_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace media {
namespace {

// Writes the 8 header bytes by hand, high byte first, so the reader is not tested against the
// protocol's own writer: 355 becomes 01 63.
std::string Header(uint16_t command, uint32_t size, uint8_t version = 1, uint8_t marker = 0xFF) {
  return std::string({static_cast<char>(marker), static_cast<char>(version),
                      static_cast<char>(command >> 8), static_cast<char>(command & 0xFF),
                      static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                      static_cast<char>(size >> 8), static_cast<char>(size)});
}

// 8 header bytes, 16 id bytes and a two-byte state make the 26 announced; the explicit zero is the
// state's high byte.
std::string StateAnswer(char state) {
  return Header(355, 26) + std::string(16, 'i') + '\0' + state;
}

struct Outcome {
  std::vector<std::string> packets;
  bool bad = false;
};

// Feeds `stream` the way the transport reads it: never more than the free capacity, and
// never more than `chunk` bytes per read.
Outcome Feed(const std::string& stream, size_t chunk) {
  ProtoPacketReader reader;
  Outcome outcome;
  size_t pos = 0;
  while (pos < stream.size()) {
    // The free capacity caps the read even for a large chunk: the first read of any stream takes
    // at most 8 bytes. After kNeedMore or kPacket there is always room left, so the loop moves on.
    const size_t take = std::min({chunk, stream.size() - pos,
                                  static_cast<size_t>(reader.free_capacity())});
    std::memcpy(reader.read_buffer()->data(), stream.data() + pos, take);
    pos += take;
    scoped_refptr<Buffer> packet;
    switch (reader.DidRead(static_cast<int>(take), &packet)) {
      case ProtoPacketReader::Result::kNeedMore:
        break;
      case ProtoPacketReader::Result::kPacket:
        outcome.packets.emplace_back(reinterpret_cast<const char*>(packet->data()),
                                     packet->size());
        break;
      case ProtoPacketReader::Result::kBadFraming:
        // Packets cut before the bad header stay in the outcome.
        outcome.bad = true;
        return outcome;
    }
  }
  return outcome;
}

TEST(ProtoPacketReaderTest, PacketsSplitAndMergedAcrossReads) {
  const std::string stream =
      StateAnswer(0) + Header(777, 8) + StateAnswer(1) + Header(900, 12) + "abcd";
  // A chunk of 1 splits every header, while 4096 exceeds the whole 72-byte stream, so that only
  // the free capacity separates the packets. Commands 777 and 900 must come through too, one of
  // them with no body.
  for (size_t chunk : {1u, 3u, 7u, 8u, 26u, 4096u}) {
    const Outcome outcome = Feed(stream, chunk);
    EXPECT_FALSE(outcome.bad) << chunk;
    EXPECT_EQ(outcome.packets,
              std::vector<std::string>({StateAnswer(0), Header(777, 8), StateAnswer(1),
                                        Header(900, 12) + "abcd"}))
        << chunk;
  }
}

TEST(ProtoPacketReaderTest, HeaderOf26WaitsFor18MoreBytes) {
  // The header and 17 of the 18 body bytes arrive; being one byte short is neither a packet nor an
  // error.
  const Outcome partial = Feed(StateAnswer(0).substr(0, 25), 4096);
  EXPECT_TRUE(partial.packets.empty());
  EXPECT_FALSE(partial.bad);
}

TEST(ProtoPacketReaderTest, UntrustworthyHeadersEndTheStream) {
  // The last case carries all 27 bytes it announces, so it is refused for its size and not for
  // missing data.
  const std::string cases[] = {
      Header(355, 26, 1, 0xFE),         // marker
      Header(355, 26, 2),               // version
      Header(355, 0),                   // below the header
      Header(900, 7),                   // below the header
      Header(900, 64 * 1024 + 1),       // above the bound
      Header(355, 0xFFFFFFFF),          // 4 GiB
      Header(355, 27) + std::string(19, 'x'),  // a stream state answer of another size
  };
  for (const std::string& bad : cases) {
    // The answer before the bad header is delivered and the one behind it is not, although it is
    // well formed.
    const Outcome outcome = Feed(StateAnswer(0) + bad + StateAnswer(0), 4096);
    EXPECT_TRUE(outcome.bad);
    EXPECT_EQ(outcome.packets, std::vector<std::string>({StateAnswer(0)}));
  }
}

TEST(ProtoPacketReaderTest, LargestAllowedPacketAndMisuse) {
  const std::string big = Header(900, 64 * 1024) + std::string(64 * 1024 - 8, 'b');
  // The limit of 65536 is itself allowed. The packet takes three reads: 8 bytes, 60000, then the
  // remaining 5528.
  const Outcome outcome = Feed(big, 60000);
  ASSERT_EQ(outcome.packets.size(), 1u);
  EXPECT_EQ(outcome.packets[0], big);

  ProtoPacketReader reader;
  scoped_refptr<Buffer> packet;
  // A new reader has 8 bytes free, so a claimed read of 9 is refused.
  EXPECT_EQ(reader.DidRead(9, &packet), ProtoPacketReader::Result::kBadFraming);
  // Once bad, the reader stays bad until it is reset.
  EXPECT_EQ(reader.DidRead(1, &packet), ProtoPacketReader::Result::kBadFraming);
  reader.Reset();
  EXPECT_EQ(reader.free_capacity(), 8);
}

}  // namespace
}  // namespace media

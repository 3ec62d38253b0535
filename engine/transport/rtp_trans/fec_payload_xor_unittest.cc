#include "engine/transport/rtp_trans/fec_payload_xor.h"

#include <cstdint>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace ostrel {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(std::mt19937* random, size_t length) {
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes bytes(length);
  for (uint8_t& b : bytes)
    b = static_cast<uint8_t>(byte(*random));
  return bytes;
}

// Every length through a few turns of each loop stage (64-, 16-, 8-byte and the partial tail),
// at every misalignment of both ranges: the result is the plain bytewise XOR, and the bytes
// just outside the range are left alone.
TEST(FecPayloadXorTest, XorBytesIntoMatchesBytewiseXorAtEveryLengthAndAlignment) {
  std::mt19937 random(7);
  constexpr size_t kGuard = 16;
  for (size_t length = 0; length <= 200; ++length) {
    for (size_t shift = 0; shift < 8; ++shift) {
      const Bytes source = RandomBytes(&random, length + 2 * kGuard);
      Bytes destination = RandomBytes(&random, length + 2 * kGuard);
      Bytes expected = destination;
      const size_t source_at = kGuard - shift;
      const size_t destination_at = kGuard - (shift * 3) % 8;
      for (size_t i = 0; i < length; ++i)
        expected[destination_at + i] ^= source[source_at + i];
      XorBytesInto(destination.data() + destination_at, source.data() + source_at, length);
      ASSERT_EQ(destination, expected) << "length " << length << " shift " << shift;
    }
  }
}

// A FEC payload field over members of unequal lengths, in orders where the longest comes
// first, last and in between, equals the XOR of the members each zero-padded to the longest,
// although the output buffer starts full of garbage and is never cleared.
TEST(FecPayloadXorTest, PayloadFieldIsXorOfZeroPaddedMembersWithoutClearing) {
  struct Case {
    std::vector<size_t> lengths;
  };
  const Case cases[] = {
      {{1088}},
      {{1088, 1088, 1088, 1088, 1088, 1088, 1088, 1088, 1088}},
      {{1088, 300, 7, 1088, 0}},
      {{5, 17, 64, 65, 1200}},
      {{2016, 1, 2015, 33}},
      {{0, 0}},
  };
  std::mt19937 random(11);
  for (const Case& c : cases) {
    std::vector<Bytes> members;
    size_t longest = 0;
    for (size_t length : c.lengths) {
      members.push_back(RandomBytes(&random, length));
      longest = std::max(longest, length);
    }
    Bytes expected(longest, 0);
    for (const Bytes& member : members) {
      for (size_t i = 0; i < member.size(); ++i)
        expected[i] ^= member[i];
    }
    Bytes output = RandomBytes(&random, 2048);
    const Bytes garbage = output;
    FecPayloadXor field(output.data());
    for (const Bytes& member : members)
      field.Add(member.data(), member.size());
    ASSERT_EQ(field.extent(), longest);
    EXPECT_EQ(Bytes(output.begin(), output.begin() + static_cast<long>(longest)), expected)
        << "members " << c.lengths.size() << ", longest " << longest;
    EXPECT_EQ(Bytes(output.begin() + static_cast<long>(longest), output.end()),
              Bytes(garbage.begin() + static_cast<long>(longest), garbage.end()));
  }
}

}  // namespace
}  // namespace ostrel

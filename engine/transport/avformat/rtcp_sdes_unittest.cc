/*
 * Checks SDES chunks through the stored padding and the built bytes: alignment for several name
 * lengths, the cut of an overlong name, and the refusal of a chunk beyond the limit.
 */
#include "engine/transport/avformat/rtcp_sdes.h"

#include <string>
#include <vector>

#include "engine/transport/avformat/rtcp_test_bytes.h"
#include "gtest/gtest.h"

namespace avformat {
namespace {

TEST(RtcpSdesTest, ChunksEndWithOneToFourNullOctetsOnAWordBoundary) {
  struct Case {
    size_t cname_length;
    uint32_t null_octets;
    size_t chunk_length;
  };
  // A chunk takes 6 fixed bytes, the name and the zeros: 6 + 9 + 1 = 16, and 6 + 255 + 3 = 264.
  const Case cases[] = {
      {9, 1, 16}, {2, 4, 12}, {0, 2, 8}, {1, 1, 8}, {3, 3, 12}, {4, 2, 12}, {255, 3, 264},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.cname_length);
    Sdes sdes;
    sdes.WithCName(0x01020304, std::string(test_case.cname_length, 'c'));
    ASSERT_EQ(sdes.chunks().size(), 1u);
    EXPECT_EQ(sdes.chunks()[0].null_octets, test_case.null_octets);

    // The non-zero fill makes a padding byte that Build failed to clear show up in the loop below.
    std::vector<uint8_t> buffer(2048, 0xEE);
    size_t length = 0;
    sdes.Build(buffer.data(), &length, buffer.size());
    ASSERT_EQ(length, 4 + test_case.chunk_length);
    // Version 2 in the top two bits (0x80) plus a chunk count of 1.
    EXPECT_EQ(buffer[0], 0x81);
    EXPECT_EQ(buffer[1], 202);
    EXPECT_EQ((buffer[2] << 8 | buffer[3]) + 1u, length / 4);
    EXPECT_EQ(buffer[8], 1);  // CNAME
    EXPECT_EQ(buffer[9], test_case.cname_length);
    for (size_t i = 10 + test_case.cname_length; i < length; ++i) EXPECT_EQ(buffer[i], 0) << i;
  }
}

TEST(RtcpSdesTest, LongCNameIsCutToWhatTheLengthByteHolds) {
  Sdes sdes;
  sdes.WithCName(7, std::string(300, 'x'));
  ASSERT_EQ(sdes.chunks().size(), 1u);
  EXPECT_EQ(sdes.chunks()[0].cname.size(), 255u);
}

TEST(RtcpSdesTest, ThirtySecondChunkIsRefused) {
  Sdes sdes;
  for (uint32_t i = 0; i < 31; ++i) sdes.WithCName(i, "ab");
  ::testing::internal::CaptureStdout();
  sdes.WithCName(31, "ab");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Max SDES chunks reached.");
  EXPECT_EQ(sdes.chunks().size(), 31u);
  std::vector<uint8_t> buffer(2048);
  size_t length = 0;
  sdes.Build(buffer.data(), &length, buffer.size());
  // A 2-byte name needs 4 zeros, so a chunk is 6 + 2 + 4 = 12 bytes.
  EXPECT_EQ(length, 4u + 31 * 12);
  // 0x80 for version 2 plus 31, the largest count the 5-bit field holds.
  EXPECT_EQ(buffer[0], 0x9F);
}

}  // namespace
}  // namespace avformat

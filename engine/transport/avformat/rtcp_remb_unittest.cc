/*
 * Checks REMB packets by building them and decoding the raw bytes, so the exponent search and the
 * bit packing are tested together. A second test fills the SSRC list to its limit.
 */
#include "engine/transport/avformat/rtcp_remb.h"

#include <vector>

#include "gtest/gtest.h"

namespace avformat {
namespace {

TEST(RtcpRembTest, ChoosesTheSmallestExponentThatHoldsTheBitRate) {
  struct Case {
    uint32_t bitrate;
    uint8_t exponent;
    uint32_t mantissa;
  };
  // The rows sit on both sides of the points where the exponent changes. For 10000000, 262143 << 5
  // = 8388576 is too small, so the exponent is 6 and the mantissa 10000000 / 64 = 156250.
  const Case cases[] = {
      {0, 0, 0},
      {262143, 0, 262143},
      {262144, 1, 131072},
      {500000, 1, 250000},
      {800, 0, 800},
      {10000000, 6, 156250},
      {0xFFFFC000, 14, 0x3FFFF},
      // Above 0xFFFFC000 the exponent is 15; a 32-bit shift would never find it.
      {0xFFFFC001, 15, 0x1FFFF},
      {0xFFFFFFFF, 15, 0x1FFFF},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.bitrate);
    Remb remb;
    remb.SetBitrate(test_case.bitrate);
    std::vector<uint8_t> buffer(20);
    size_t length = 0;
    remb.Build(buffer.data(), &length, buffer.size());
    ASSERT_EQ(length, 20u);
    const uint8_t exponent = buffer[17] >> 2;
    const uint32_t mantissa =
        static_cast<uint32_t>(buffer[17] & 3) << 16 | buffer[18] << 8 | buffer[19];
    EXPECT_EQ(exponent, test_case.exponent);
    EXPECT_EQ(mantissa, test_case.mantissa);
    // What the wire says never claims more than was given, and loses less than one step.
    const uint64_t decoded = static_cast<uint64_t>(mantissa) << exponent;
    EXPECT_LE(decoded, test_case.bitrate);
    // 0xFFFFFFFF decodes to 0x1FFFF << 15 = 0xFFFF8000, which is 32767 short and so under the step
    // of 32768.
    EXPECT_LT(test_case.bitrate - decoded, uint64_t{1} << exponent);
  }
}

TEST(RtcpRembTest, SsrcListStopsAt255) {
  Remb remb;
  for (int i = 0; i < 255; ++i) EXPECT_TRUE(remb.WithSsrc(static_cast<uint32_t>(i)));
  EXPECT_FALSE(remb.WithSsrc(1000));
  std::vector<uint8_t> buffer(2048);
  size_t length = 0;
  remb.Build(buffer.data(), &length, buffer.size());
  EXPECT_EQ(length, 20u + 255 * 4);
  EXPECT_EQ(buffer[16], 255);
  // The length field counts 32-bit words less one: 1040 bytes are 260 words, so 259.
  EXPECT_EQ(buffer[2] << 8 | buffer[3], 255 + 4);
}

}  // namespace
}  // namespace avformat

#include "service/media/record/encoder_headers.h"

#include <gtest/gtest.h>

#include <vector>

namespace media {
namespace {

scoped_refptr<Buffer> HeaderBytes(const std::vector<uint8_t>& bytes) {
  return Buffer::CopyFrom(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The bytes decide, not the buffer they are in; a missing buffer is an empty one.
TEST(EncoderHeadersTest, TheSameBytesInAnotherBuffer) {
  EXPECT_TRUE(SameBytes(HeaderBytes({0x12, 0x10}), HeaderBytes({0x12, 0x10})));
  EXPECT_FALSE(SameBytes(HeaderBytes({0x12, 0x10}), HeaderBytes({0x12, 0x08})));
  EXPECT_FALSE(SameBytes(HeaderBytes({0x12, 0x10}), HeaderBytes({0x12, 0x10, 0x56})));
  EXPECT_FALSE(SameBytes(HeaderBytes({0x12, 0x10}), nullptr));
  EXPECT_TRUE(SameBytes(nullptr, HeaderBytes({})));
  EXPECT_TRUE(SameBytes(nullptr, nullptr));
}

// The SPS and the PPS both count; the capture session that made them does not.
TEST(EncoderHeadersTest, TheSameParameterSetsOfAnotherCapture) {
  VideoHeader first;
  first.sps = HeaderBytes({0x67, 0x64, 0x00, 0x1F});
  first.pps = HeaderBytes({0x68, 0xEE, 0x3C, 0x80});
  first.capture_session = 1;
  VideoHeader again = first;
  again.sps = HeaderBytes({0x67, 0x64, 0x00, 0x1F});
  again.capture_session = 2;
  EXPECT_TRUE(SameParameterSets(first, again));
  VideoHeader other_pps = again;
  other_pps.pps = HeaderBytes({0x68, 0xCE, 0x3C, 0x80});
  EXPECT_FALSE(SameParameterSets(first, other_pps));
  VideoHeader other_sps = again;
  other_sps.sps = HeaderBytes({0x67, 0x42, 0xC0, 0x1E});
  EXPECT_FALSE(SameParameterSets(first, other_sps));
}

}  // namespace
}  // namespace media

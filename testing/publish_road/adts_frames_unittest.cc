/*
 * Checks ADTS writing against a known header, then reading against joined frames and against
 * damaged ones. The broken streams are mostly made by changing one property of a good frame, so
 * each case aims at one reason for refusal.
 */
#include "testing/publish_road/adts_frames.h"

#include <gtest/gtest.h>

#include <vector>

namespace sorvetil::publish_road {
namespace {

TEST(AdtsFramesTest, WrappedFramesReadBackWithTheirFormat) {
  // The header ffmpeg's adts muxer writes for a 371-byte AAC-LC frame at 44.1 kHz stereo.
  const Bytes payload(371, 0x5A);
  const Bytes framed = WrapInAdts(payload, 2, 4, 2);
  // Byte 2 packs AAC-LC as 1 << 6 and index 4 as 4 << 2, giving 0x50; byte 3 holds the two
  // channels as 2 << 6 = 0x80.
  const Bytes expected_header = {0xFF, 0xF1, 0x50, 0x80, 0x2F, 0x5F, 0xFC};
  ASSERT_EQ(framed.size(), 378u);
  EXPECT_EQ(Bytes(framed.begin(), framed.begin() + 7), expected_header);

  Bytes stream;
  // 8184 bytes plus the header is exactly 8191, the longest frame the field can express; the 8185
  // below is one too many.
  std::vector<Bytes> payloads = {payload, Bytes(1, 0x21), Bytes(8184, 0x01)};
  for (const Bytes& p : payloads) {
    const Bytes f = WrapInAdts(p, 2, 4, 2);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  const std::optional<AdtsStream> read = ReadAdts(stream);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->audio_object_type, 2);
  EXPECT_EQ(read->sampling_index, 4);
  EXPECT_EQ(read->channels, 2);
  EXPECT_EQ(read->frames, payloads);
  EXPECT_EQ(SampleRateOfIndex(4), 44100);
  EXPECT_EQ(SampleRateOfIndex(13), 0);
  EXPECT_TRUE(WrapInAdts(Bytes(8185, 0), 2, 4, 2).empty()) << "past the 13-bit length";
}

TEST(AdtsFramesTest, RefusesBrokenStreams) {
  const Bytes good = WrapInAdts(Bytes(10, 0x11), 2, 4, 2);
  // The header still says 17 bytes while 16 are left.
  const Bytes truncated(good.begin(), good.end() - 1);
  Bytes no_sync = good;
  no_sync[1] = 0xE1;
  Bytes two_blocks = good;
  two_blocks[6] |= 0x01;
  Bytes format_change = good;
  const Bytes mono = WrapInAdts(Bytes(10, 0x11), 2, 4, 1);
  // Both frames are valid alone; only the change from two channels to one is refused.
  format_change.insert(format_change.end(), mono.begin(), mono.end());
  Bytes short_length = good;
  // Clears all 13 length bits across three bytes and leaves the channel and fullness bits as they
  // were.
  short_length[3] &= 0xFC;
  short_length[4] = 0;
  short_length[5] &= 0x1F;  // frame length 0
  const Bytes header_only = Bytes(good.begin(), good.begin() + 5);
  const struct {
    const char* name;
    const Bytes& stream;
  } cases[] = {{"truncated", truncated},       {"no syncword", no_sync},
               {"two raw blocks", two_blocks}, {"format change", format_change},
               {"length 0", short_length},     {"half a header", header_only}};
  // The cases hold references, so the streams above must outlive this loop.
  for (const auto& c : cases)
    EXPECT_FALSE(ReadAdts(c.stream).has_value()) << c.name;
  EXPECT_TRUE(ReadAdts(Bytes()).has_value()) << "an empty stream has no frames";
}

}  // namespace
}  // namespace sorvetil::publish_road

/*
 * Feeds frames with chosen capture times to one packetizer per test and checks the packets it
 * writes, above all their RTP time stamps. The packetizer keeps its frame count, origin and
 * numbering between calls, so the order of the sends within a test is part of what is tested.
 * Failures are collected by a recording sink.
 */
#include "engine/sessions/superlogic/rtp_enc_aac_packetizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sessions/superlogic/rtp_enc_test_support.h"
#include "engine/transport/common/big_endian.h"
#include "engine/transport/common/hex_fixture.h"

namespace ostrel {
namespace {

using rtp_enc_testing::Bytes;
using rtp_enc_testing::RecordingErrorSink;

constexpr uint32_t kAacSsrc = 0x0A0B0C0D;
constexpr int kStep = 2048;
// The same number as the payload type, so 0x61 appears twice in an expected packet: in byte 1 as
// the type and in bytes 22 and 23 as the tag.
constexpr int kTag = 97;

class AacRtpPacketizerTest : public ::testing::Test {
 protected:
  // The packet of one frame of `size` bytes, empty when refused.
  Bytes Send(uint32_t timestamp_ms, int size = 8, uint32_t ssrc = kAacSsrc) {
    Bytes frame(static_cast<size_t>(size), 0x5A);
    // Has room even for the 1001-byte frame that must be refused. The filler makes header bytes
    // that were never written stand out.
    Bytes out(AacRtpPacketizer::kHeaderSize + 1001, 0xEE);
    const int length =
        packetizer_.Packetize(ssrc, frame.data(), size, out.data(), timestamp_ms, kTag, kStep, &sink_);
    out.resize(static_cast<size_t>(length));
    return out;
  }
  uint32_t Timestamp(uint32_t timestamp_ms) {
    const Bytes packet = Send(timestamp_ms);
    // The refusal value is no multiple of 2048, so it cannot be mistaken for a place on the
    // timeline.
    return packet.empty() ? 0xFFFFFFFF : load_be32(&packet[4]);
  }

  AacRtpPacketizer packetizer_;
  RecordingErrorSink sink_;
};

TEST_F(AacRtpPacketizerTest, PacketIsByteExact) {
  const Bytes frame = {0x21, 0x1B, 0x94};
  Bytes out(64, 0xEE);
  ASSERT_EQ(
      packetizer_.Packetize(kAacSsrc, frame.data(), 3, out.data(), 7000, kTag, kStep, &sink_), 27);
  ASSERT_EQ(packetizer_.Packetize(kAacSsrc, frame.data(), 3, out.data() + 27, 7043, kTag, kStep,
                                  &sink_),
            27);
  out.resize(54);
  // The second stamp is 0x800 = 2048, exactly one step, although 43 ms are 2064 units. The word
  // 00000002 holds the extension's length in 32-bit words.
  EXPECT_EQ(out, test::FromHex("90 61 0000 00000000 0a0b0c0d 00000002 000000000000 0061 211b94"
                               "90 61 0001 00000800 0a0b0c0d 00000002 000000000000 0061 211b94"));
}

struct PacingStep {
  uint32_t timestamp_ms;
  uint32_t rtp_timestamp;
  const char* why;
};

// Each row depends on the count left by the rows before it, so rows cannot be moved or removed
// alone. At 1305, for example, the count is 10: 305 * 48 - 20480 = -5840 lies beyond -4096, and
// stamp 9 repeats.
TEST_F(AacRtpPacketizerTest, FramesStayOnAWholeFrameTimeline) {
  // 2048 units of 48 kHz are 42.67 ms; the capture clock starts at 1000.
  const PacingStep steps[] = {
      {1000, 0 * kStep, "first frame"},
      {1043, 1 * kStep, "a little late: one step"},
      {1085, 2 * kStep, "a little early: one step"},
      {1300, 4 * kStep, "more than two steps ahead: one skipped"},
      {1301, 6 * kStep, "still ahead: another skipped"},
      {1302, 7 * kStep, "on the line again"},
      {1303, 8 * kStep, "up to two steps behind: one step"},
      {1304, 9 * kStep, "two steps behind at most"},
      {1305, 9 * kStep, "more than two steps behind: the time stamp repeats"},
      {2000, 23 * kStep, "over 200 ms of drift: back on the capture clock (48000 / 2048)"},
      {2043, 23 * kStep, "the re-anchored count was not advanced"},
      {2086, 24 * kStep, "then one step per frame"},
      {1500, 11 * kStep, "over 200 ms behind: back on the capture clock (24000 / 2048)"},
  };
  for (const PacingStep& step : steps)
    EXPECT_EQ(Timestamp(step.timestamp_ms), step.rtp_timestamp) << step.why;
}

TEST_F(AacRtpPacketizerTest, SteadyFramesAdvanceExactlyOneStep) {
  // Capture times rounded to whole milliseconds wander by up to a millisecond around the
  // frame's length; the time stamps still advance by exactly one step.
  uint32_t previous = Timestamp(0);
  for (int i = 1; i < 500; ++i) {
    // The division rounds down to 42, 85, 128 and so on, so a frame is at most 2/3 ms early. That
    // is 32 units, far from the 4096 at which a stamp would repeat.
    const uint32_t timestamp = Timestamp(static_cast<uint32_t>(i * 128 / 3));  // 42.67 ms
    ASSERT_EQ(timestamp - previous, static_cast<uint32_t>(kStep)) << i;
    previous = timestamp;
  }
}

TEST_F(AacRtpPacketizerTest, NewSsrcRestartsNumberingAndTimeline) {
  Send(100);
  Send(143);
  // On the old origin this frame would be 4900 ms in; zero for both fields shows that the origin
  // and the numbering were replaced together.
  const Bytes other = Send(5000, 8, 0x99);
  EXPECT_EQ(load_be16(&other[2]), 0);
  EXPECT_EQ(load_be32(&other[4]), 0u);
  const Bytes next = Send(5043, 8, 0x99);
  EXPECT_EQ(load_be16(&next[2]), 1);
  EXPECT_EQ(load_be32(&next[4]), static_cast<uint32_t>(kStep));
}

TEST_F(AacRtpPacketizerTest, FramesOver1000BytesAreRefusedWithoutSideEffects) {
  EXPECT_EQ(Send(0, 1000).size(), 1024u);
  // The refused frame and the accepted one after it share capture time 43, so a place wrongly
  // taken here would push the next stamp to two steps.
  EXPECT_TRUE(Send(43, 1001).empty());
  ASSERT_EQ(sink_.errors.size(), 1u);
  EXPECT_EQ(sink_.errors[0].name, "AAC_RTP_ERROR");
  EXPECT_EQ(sink_.errors[0].location, "Package_AAC_RTP");
  EXPECT_EQ(sink_.errors[0].text, "too large aac  frame size 1001");
  // The refused frame took neither a sequence number nor a place on the timeline.
  const Bytes next = Send(43);
  EXPECT_EQ(load_be16(&next[2]), 1);
  EXPECT_EQ(load_be32(&next[4]), static_cast<uint32_t>(kStep));
}

// The step is a divisor when the count is re-anchored, so zero must be stopped earlier. A null
// buffer with a positive size is refused in the same way, and each refusal is reported once.
TEST_F(AacRtpPacketizerTest, AStepOfZeroIsRefused) {
  Bytes out(64);
  const uint8_t frame[4] = {};
  EXPECT_EQ(packetizer_.Packetize(kAacSsrc, frame, 4, out.data(), 0, kTag, 0, &sink_), 0);
  EXPECT_EQ(packetizer_.Packetize(kAacSsrc, nullptr, 4, out.data(), 0, kTag, kStep, &sink_), 0);
  EXPECT_EQ(sink_.errors.size(), 2u);
}

}  // namespace
}  // namespace ostrel

/*
 * Checks the shared session logic without a network, using a fake clock and test versions of the
 * transport and session. The cases concentrate on boundaries: limits that are met but not
 * exceeded, sequence numbers that wrap, and FEC input that is not a whole number of units.
 * Configuration is read at the time of each call, so tests can change a limit after a session has
 * been built.
 */
#include "engine/transport/rtp_trans/rtp_session.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/transport/common/rtp_sequence_order.h"
#include "engine/transport/rtp_trans/rtp_trans_test_support.h"
#include "gtest/gtest.h"

namespace ostrel {
namespace {

using rtp_testing::FakeClock;
using rtp_testing::TestSession;
using rtp_testing::TestTrans;

class RTPSessionTest : public ::testing::Test {
 protected:
  // The transport and session members are built before this body runs. That works because RTPTrans
  // and RTPSession only store the config pointer during construction.
  RTPSessionTest() { InitTransportConfig(&config_); }

  // Declared first because the members below take its address, and the session's constructor
  // already reads the time through the transport.
  FakeClock clock_{1234};
  rtcUploadConfig config_;
  TestTrans trans_{RTPTrans::kModePublish, &config_, StreamId(), &clock_};
  TestSession session_{&trans_, &config_, 0x1234, kVideoPayloadType};
};

TEST_F(RTPSessionTest, StartsEmptyAndActiveNow) {
  EXPECT_EQ(session_.last_activity_ms(), 1234);
  EXPECT_EQ(session_.bytes(), 0u);
  EXPECT_FALSE(session_.closed());
  EXPECT_FALSE(session_.dead());
}

TEST_F(RTPSessionTest, SequenceOrderWraps) {
  EXPECT_TRUE(IsNewerRtpSequence(1, 65535));
  EXPECT_TRUE(IsOlderRtpSequence(65535, 1));
  EXPECT_FALSE(IsNewerRtpSequence(7, 7));
  // Half the sequence space is the dividing line: 32767 ahead still counts as newer, 32768 no
  // longer does.
  EXPECT_TRUE(IsNewerRtpSequence(32767, 0));
  EXPECT_FALSE(IsNewerRtpSequence(32768, 0));
  EXPECT_EQ(RtpSequenceAge(5, 65530), 11);
}

TEST_F(RTPSessionTest, NackListTooLargeOnlyWithALimitThatIsExceeded) {
  struct Case {
    uint32_t limit;
    int entries;
    bool expected;
  };
  const Case cases[] = {{0, 100, false}, {2, 2, false}, {2, 3, true}};
  for (const Case& c : cases) {
    // Each case gets a fresh session so that entries do not carry over, whereas config_ is shared
    // and has its limit rewritten.
    TestSession session(&trans_, &config_, 1, kVideoPayloadType);
    StoreConfigField(config_.max_nacklst_size, c.limit);
    for (int i = 0; i < c.entries; ++i)
      session.AddSequence(static_cast<uint16_t>(i));
    EXPECT_EQ(session.NackListTooLarge(), c.expected) << c.limit << " " << c.entries;
  }
}

TEST_F(RTPSessionTest, OldestEntryAndItsAgeFollowTheWrapAroundOrder) {
  struct Case {
    uint16_t highest;
    std::vector<uint16_t> entries;
    uint16_t expected_oldest;
    uint32_t age_limit;
    bool expected_too_old;
  };
  // The limits sit on either side of the real age. Newest 5 minus 65530 is 11 modulo 65536, so
  // limit 10 is exceeded and 11 is not; 65535 minus 40000 is 25535, tested the same way.
  const Case cases[] = {
      // Across the wrap: 65530 is older than 3 although its number is larger.
      {5, {3, 65530}, 65530, 10, true},
      {5, {3, 65530}, 65530, 11, false},
      {5, {3, 65530}, 65530, 0, false},  // no limit
      {65535, {65535, 60000, 40000}, 40000, 25534, true},
      {65535, {65535, 60000, 40000}, 40000, 25535, false},
      {1000, {1000}, 1000, 1, false},  // the newest itself has age 0
  };
  for (const Case& c : cases) {
    TestSession session(&trans_, &config_, 1, kVideoPayloadType);
    session.set_highest_sequence(c.highest);
    for (uint16_t entry : c.entries)
      session.AddSequence(entry);
    StoreConfigField(config_.max_packet_age, c.age_limit);
    uint16_t oldest = 0;
    ASSERT_TRUE(session.OldestSequence(&oldest));
    EXPECT_EQ(oldest, c.expected_oldest) << "highest " << c.highest;
    EXPECT_EQ(session.OldestNackTooOld(), c.expected_too_old)
        << "highest " << c.highest << " limit " << c.age_limit;
  }
  TestSession empty(&trans_, &config_, 1, kVideoPayloadType);
  // Even the strictest nonzero limit must not report an empty list as too old.
  StoreConfigField(config_.max_packet_age, 1u);
  uint16_t oldest = 0;
  EXPECT_FALSE(empty.OldestSequence(&oldest));
  EXPECT_FALSE(empty.OldestNackTooOld());
}

TEST_F(RTPSessionTest, XorAccumulatesWholeZeroPaddedUnits) {
  // Thirteen bytes fill one 8-byte unit and part of a second, so the destination's bytes 13 to 15
  // meet padding and 16 to 23 lie beyond it.
  const uint8_t source[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  std::vector<uint8_t> destination(24, 0xF0);
  session_.XorFecAccumulate(source, sizeof(source), destination.data());
  for (size_t i = 0; i < 13; ++i)
    EXPECT_EQ(destination[i], 0xF0 ^ source[i]) << i;
  for (size_t i = 13; i < 24; ++i)
    EXPECT_EQ(destination[i], 0xF0) << i;  // padding XORs zero, the third unit is untouched

  // XOR twice gives the original back; a source longer than the scratch is cut at 2048.
  std::vector<uint8_t> long_source(3000);
  for (size_t i = 0; i < long_source.size(); ++i)
    long_source[i] = static_cast<uint8_t>(i * 31);
  std::vector<uint8_t> accumulated(3000, 0x5A);
  session_.XorFecAccumulate(long_source.data(), 3000, accumulated.data());
  // Byte 2047 is the last one inside the work size; its source value is 0xE1, so a skipped XOR
  // would show.
  EXPECT_EQ(accumulated[2047], 0x5A ^ long_source[2047]);
  EXPECT_EQ(accumulated[2048], 0x5A);
  session_.XorFecAccumulate(long_source.data(), 3000, accumulated.data());
  EXPECT_EQ(accumulated, std::vector<uint8_t>(3000, 0x5A));
}

TEST_F(RTPSessionTest, ReportTailClosesOnByeAndOtherwiseRefreshesActivity) {
  avformat::RtcpReportInfo report;
  report.flags = avformat::kRtcpFlagRr;
  session_.OnRTCP(report, 2000);
  EXPECT_EQ(session_.last_activity_ms(), 2000);
  EXPECT_FALSE(session_.closed());

  // BYE wins over the rest of the report: time 3000 must not be recorded, and the activity time
  // stays at 2000.
  report.flags = avformat::kRtcpFlagRr | avformat::kRtcpFlagBye;
  session_.OnRTCP(report, 3000);
  EXPECT_TRUE(session_.closed());
  EXPECT_EQ(session_.last_activity_ms(), 2000);
}

}  // namespace
}  // namespace ostrel

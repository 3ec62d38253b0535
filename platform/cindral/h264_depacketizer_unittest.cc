/*
 * These tests feed hand-built RTP payloads to the depacketizer and check the units it hands back.
 * The fixture numbers packets in sequence and gathers finished units in units_, and a test
 * imitates loss by skipping a number. The table of malformed payloads runs outside the fixture's
 * state, with a new depacketizer for each case.
 */
#include "platform/cindral/h264_depacketizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace cindral {
namespace {

using Bytes = std::vector<uint8_t>;

class H264DepacketizerTest : public ::testing::Test {
 protected:
  // The view only points into `payload`, which therefore has to outlive the AddPacket call; a
  // temporary in the caller's argument does.
  void Feed(const Bytes& payload, uint32_t timestamp, bool marker) {
    RtpPacketView view;
    view.sequence_number = sequence_++;
    view.timestamp = timestamp;
    view.marker = marker;
    view.payload = payload.data();
    view.payload_size = payload.size();
    depacketizer_.AddPacket(view, 0, &units_);
  }
  void SkipSequence() { ++sequence_; }

  H264Depacketizer depacketizer_;
  std::vector<H264AccessUnit> units_;
  // Any first value will do: no gap is reported before a first packet has been seen.
  uint16_t sequence_ = 100;
};

TEST_F(H264DepacketizerTest, RebuildsSingleFragmentedAndAggregatedUnits) {
  // STAP-A with an SPS and a PPS, an IDR in three FU-A fragments, then a P slice.
  Feed({0x78, 0, 2, 0x67, 0x42, 0, 1, 0x68}, 90, false);
  // The second byte carries the fragment flags and the type: 0x85 is start with type 5, 0x05 a
  // middle piece, 0x45 the end.
  Feed({0x7C, 0x85, 1, 2}, 90, false);
  Feed({0x7C, 0x05, 3}, 90, false);
  Feed({0x7C, 0x45, 4}, 90, true);
  Feed({0x41, 9, 9}, 180, true);
  ASSERT_EQ(units_.size(), 2u);
  EXPECT_EQ(units_[0].annexb, (Bytes{0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68,
                                     0, 0, 0, 1, 0x65, 1, 2, 3, 4}));
  EXPECT_TRUE(units_[0].key);
  EXPECT_FALSE(units_[0].damaged);
  EXPECT_EQ(units_[0].timestamp, 90u);
  EXPECT_EQ(units_[1].annexb, (Bytes{0, 0, 0, 1, 0x41, 9, 9}));
  EXPECT_FALSE(units_[1].key);
  EXPECT_FALSE(units_[1].damaged);
}

TEST_F(H264DepacketizerTest, ANewTimeStampEndsAUnitWhoseMarkerWasNotSeen) {
  Feed({0x41, 1}, 90, false);
  Feed({0x41, 2}, 180, true);
  ASSERT_EQ(units_.size(), 2u);
  // The sequence numbers run on without a gap, so a missing marker alone does not count as damage.
  EXPECT_FALSE(units_[0].damaged);
  EXPECT_EQ(units_[1].annexb, (Bytes{0, 0, 0, 1, 0x41, 2}));
}

TEST_F(H264DepacketizerTest, LossAndMalformedPayloadsMarkTheUnitDamaged) {
  const struct {
    const char* name;
    std::vector<Bytes> payloads;
    // Leaves out one sequence number ahead of the last payload, as if a packet between them had
    // been lost.
    bool skip_before_last;
  } cases[] = {
      {"middle fragment lost", {{0x7C, 0x85, 1}, {0x7C, 0x45, 3}}, true},
      {"fragment without start", {{0x7C, 0x05, 1}, {0x7C, 0x45, 3}}, false},
      {"last fragment missing", {{0x7C, 0x85, 1}, {0x41, 3}}, false},
      {"fragment header cut", {{0x7C}}, false},
      {"aggregate length past the end", {{0x78, 0, 9, 0x67}}, false},
      {"aggregate length cut", {{0x78, 0, 1, 0x67, 0}}, false},
      {"empty payload", {{}}, false},
      {"unknown packet type", {{0x7A, 1, 2}}, false},
  };
  for (const auto& c : cases) {
    H264Depacketizer depacketizer;
    std::vector<H264AccessUnit> units;
    uint16_t sequence = 0;
    for (size_t i = 0; i < c.payloads.size(); ++i) {
      if (c.skip_before_last && i + 1 == c.payloads.size())
        ++sequence;
      RtpPacketView view;
      view.sequence_number = sequence++;
      view.timestamp = 90;
      // The marker on the last payload closes the unit, so each case yields exactly one, even when
      // nothing could be written to it.
      view.marker = i + 1 == c.payloads.size();
      view.payload = c.payloads[i].data();
      view.payload_size = c.payloads[i].size();
      depacketizer.AddPacket(view, 0, &units);
    }
    ASSERT_EQ(units.size(), 1u) << c.name;
    EXPECT_TRUE(units[0].damaged) << c.name;
  }
}

TEST_F(H264DepacketizerTest, AUnitAfterALossIsDamagedEvenWhenItLooksWhole) {
  Feed({0x41, 1}, 90, true);
  SkipSequence();  // perhaps the first packet of the next unit
  Feed({0x41, 2}, 180, true);
  ASSERT_EQ(units_.size(), 2u);
  // The first unit had already been finished by its marker when the gap showed, so only the second
  // one is marked.
  EXPECT_FALSE(units_[0].damaged);
  EXPECT_TRUE(units_[1].damaged);
}

}  // namespace
}  // namespace cindral

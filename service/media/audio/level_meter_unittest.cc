/*
 * Checks the meter with small hand-made packets whose levels can be worked out on paper:
 * saturation, the choice of distinct peaks, the sampled positions, empty or silent input and the
 * byte-wise reading of other widths.
 */
#include "service/media/audio/level_meter.h"

#include <vector>

#include "gtest/gtest.h"

namespace media {
namespace {

double Level16(const std::vector<int16_t>& samples) {
  return MeasurePacketLevel(reinterpret_cast<const uint8_t*>(samples.data()),
                            samples.size() * 2, 16);
}

TEST(LevelMeterTest, LoudSamplesReadAsFullScaleInsteadOfWrapping) {
  // 8 x 8192 and 8 x 10000 lie beyond 16 bits: modulo 65536 they would read 0 and 14464.
  for (int16_t loud : {8192, 10000, 32767}) {
    std::vector<int16_t> samples(480, 0);
    // One loud sample is enough for full scale, since the zeros around it are never collected and
    // cannot pull the mean down.
    samples[0] = loud;
    EXPECT_DOUBLE_EQ(Level16(samples), 1.0) << loud;
  }
  std::vector<int16_t> just_below(480, 0);
  just_below[0] = 8191;  // 65528.
  EXPECT_DOUBLE_EQ(Level16(just_below), 1.0);  // Over full scale, held at 1.0.
  std::vector<int16_t> quiet(480, 0);
  quiet[0] = 1000;
  EXPECT_DOUBLE_EQ(Level16(quiet), 8000 / 32767.0);
}

TEST(LevelMeterTest, TheMeanOfTheSixteenLargestDistinctValues) {
  std::vector<int16_t> samples(4 * 20, 0);
  // Values sit at multiples of four, so each is the larger of its pair and all twenty are
  // collected.
  for (int i = 0; i < 20; ++i) samples[4 * i] = static_cast<int16_t>(100 * (i + 1));
  // The 16 largest are 500 ... 2000, mean 1250.
  EXPECT_DOUBLE_EQ(Level16(samples), 8 * 1250 / 32767.0);
  // Repeated values count once.
  std::vector<int16_t> repeated(4 * 20, 0);
  // Nineteen equal values collapse into one, leaving 16000 and 3200 with a mean of 9600.
  for (int i = 0; i < 20; ++i) repeated[4 * i] = i < 19 ? 2000 : 400;
  EXPECT_DOUBLE_EQ(Level16(repeated), 8 * (2000 + 400) / 2.0 / 32767.0);
}

TEST(LevelMeterTest, EveryFourthPositionTakesTheLargerOfItsPair) {
  EXPECT_DOUBLE_EQ(Level16({0, 3000, 0, 0}), 8 * 3000 / 32767.0);
  // Position 0 looks at indexes 0 and 1, and the next position would be 4, so index 2 is skipped.
  EXPECT_DOUBLE_EQ(Level16({0, 0, 3000, 0}), 0.0);  // Not a position that counts.
  EXPECT_DOUBLE_EQ(Level16({0, 0, 0, 0, 700}), 8 * 700 / 32767.0);  // Last, without a pair.
}

TEST(LevelMeterTest, SilenceNegativeSamplesAndNothingReadZero) {
  EXPECT_EQ(Level16(std::vector<int16_t>(480, 0)), 0.0);
  EXPECT_EQ(Level16(std::vector<int16_t>(480, -20000)), 0.0);
  EXPECT_EQ(Level16({}), 0.0);
  EXPECT_EQ(MeasurePacketLevel(nullptr, 480, 16), 0.0);
  const uint8_t stray = 0x7F;
  EXPECT_EQ(MeasurePacketLevel(&stray, 1, 16), 0.0);  // Less than one sample.
}

TEST(LevelMeterTest, OtherWidthsAreReadByteByByte) {
  std::vector<uint8_t> bytes(64, 0);
  // Index 4 is a sampled position, and 8 x 8 gives 64 for both widths because only 16 is treated
  // specially.
  bytes[4] = 8;
  EXPECT_DOUBLE_EQ(MeasurePacketLevel(bytes.data(), bytes.size(), 8), 64 / 127.0);
  EXPECT_DOUBLE_EQ(MeasurePacketLevel(bytes.data(), bytes.size(), 24), 64 / 127.0);
}

}  // namespace
}  // namespace media

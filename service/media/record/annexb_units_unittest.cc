/*
 * Checks SplitAnnexB against a table of byte streams and against one stream holding a unit of each
 * named type. Units copies the views into vectors, so the comparison is by content and not by
 * pointer.
 */
#include "service/media/record/annexb_units.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace media {
namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> Units(const Bytes& stream) {
  std::vector<Bytes> units;
  // The views point into `stream`, so their bytes are copied out while it is alive.
  for (const NalUnitView& unit : SplitAnnexB(stream.data(), stream.size()))
    units.emplace_back(unit.data, unit.data + unit.size);
  return units;
}

TEST(AnnexBUnitsTest, SplitsAtStartCodes) {
  // In the padding case the second code is found at index 10, so the first unit spans 5 to 10 and
  // trimming its three zeros leaves {0x65, 6}.
  const struct {
    const char* name;
    Bytes stream;
    std::vector<Bytes> units;
  } cases[] = {
      {"empty", {}, {}},
      {"four-byte codes", {0, 0, 0, 1, 0x67, 0x64, 0, 0, 0, 1, 0x68, 0xEE, 0, 0, 0, 1, 0x65, 9},
       {{0x67, 0x64}, {0x68, 0xEE}, {0x65, 9}}},
      {"three-byte codes", {0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x41, 7}, {{0x09, 0xF0}, {0x41, 7}}},
      {"no start code: one unit", {0x65, 1, 2}, {{0x65, 1, 2}}},
      {"bytes ahead of the first code", {0x41, 5, 0, 0, 1, 0x65, 6}, {{0x41, 5}, {0x65, 6}}},
      {"zero padding dropped", {0, 0, 0, 0, 1, 0x65, 6, 0, 0, 0, 0, 0, 1, 0x41, 8, 0, 0},
       {{0x65, 6}, {0x41, 8}}},
      {"empty units left out", {0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0x65, 1}, {{0x65, 1}}},
      {"only a start code", {0, 0, 0, 1}, {}},
      {"cut start code at the end", {0, 0, 1, 0x65, 3, 0, 0}, {{0x65, 3}}},
      {"zeros only", {0, 0, 0, 0, 0}, {}},
      {"00 00 02 is no start code", {0, 0, 1, 0x65, 0, 0, 2, 4}, {{0x65, 0, 0, 2, 4}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Units(c.stream), c.units) << c.name;
  // Null is answered before the size counts, so the 10 claimed bytes are not read.
  EXPECT_TRUE(SplitAnnexB(nullptr, 10).empty());
}

TEST(AnnexBUnitsTest, UnitTypes) {
  // The type is the low five bits of a unit's first byte: 0x67 & 0x1F is 7, 0x41 & 0x1F is 1.
  const Bytes stream = {0, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x68, 2, 0, 0, 1, 0x06, 3,
                        0, 0, 1, 0x09, 4, 0, 0, 1, 0x0C, 0xFF, 0, 0, 1, 0x65, 5, 0, 0, 1, 0x41, 6};
  std::vector<int> types;
  for (const NalUnitView& unit : SplitAnnexB(stream.data(), stream.size()))
    types.push_back(unit.type());
  EXPECT_EQ(types, (std::vector<int>{H264_NAL_SPS, H264_NAL_PPS, H264_NAL_SEI, H264_NAL_AUD,
                                     H264_NAL_FILLER, H264_NAL_IDR_SLICE, H264_NAL_SLICE}));
}

}  // namespace
}  // namespace media

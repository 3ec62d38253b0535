#include "testing/publish_road/annexb_access_units.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvetil::publish_road {
namespace {

// A NAL unit with a 3- or 4-byte start code; for slices the byte after the header starts
// with first_mb_in_slice (0x80: mb 0; 0x40: mb 1, a later slice of the same picture).
Bytes Nal(int header, std::vector<uint8_t> body, bool long_start = true) {
  Bytes nal = long_start ? Bytes{0, 0, 0, 1} : Bytes{0, 0, 1};
  nal.push_back(static_cast<uint8_t>(header));
  nal.insert(nal.end(), body.begin(), body.end());
  return nal;
}

Bytes Join(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(SplitAccessUnitsTest, CutsBeforeParameterSetsAndFirstSlicesAndKeepsEveryByte) {
  const Bytes sps = Nal(0x67, {0x42, 0x00, 0x1E});
  const Bytes pps = Nal(0x68, {0xCE, 0x3C});
  const Bytes sei = Nal(0x06, {0x05, 0x01, 0x80});
  const Bytes idr_a = Nal(0x65, {0x88, 0x84, 0x21});
  const Bytes idr_b = Nal(0x65, {0x40, 0x11}, false);  // second slice of the IDR picture
  const Bytes p1 = Nal(0x41, {0x9A, 0x02}, false);
  // A slice whose payload holds 00 00 00 (emulation prevention absent in a broken stream would
  // not matter here: the cut is only at 00 00 01).
  const Bytes p2 = Nal(0x41, {0x9A, 0x00, 0x00, 0x03, 0x01});
  const Bytes delimiter = Nal(0x09, {0xF0});
  const Bytes p3 = Nal(0x41, {0x9B});

  const struct {
    const char* name;
    std::vector<std::vector<Bytes>> units;
  } cases[] = {
      {"key picture of two slices, then P pictures",
       {{sps, pps, sei, idr_a, idr_b}, {p1}, {p2}, {delimiter, p3}}},
      {"SEI and a delimiter in front of P pictures", {{sei, p1}, {delimiter, p2}, {p3}}},
      {"one picture", {{idr_a, idr_b}}},
  };
  for (const auto& c : cases) {
    std::vector<Bytes> expected;
    for (const std::vector<Bytes>& unit : c.units)
      expected.push_back(Join(unit));
    const std::vector<Bytes> units = SplitAccessUnits(Join(expected));
    EXPECT_EQ(units, expected) << c.name;
  }
}

TEST(SplitAccessUnitsTest, IgnoresBytesWithoutAStartCodeAndFindsIdrSlices) {
  EXPECT_TRUE(SplitAccessUnits(Bytes{1, 2, 3, 4, 5}).empty());
  const Bytes stream = Join({Bytes{0xAA, 0xBB}, Nal(0x67, {0x42}), Nal(0x65, {0x88})});
  const std::vector<Bytes> units = SplitAccessUnits(stream);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0], Bytes(stream.begin() + 2, stream.end()));
  EXPECT_TRUE(HasIdrSlice(units[0]));
  EXPECT_FALSE(HasIdrSlice(Nal(0x41, {0x9A})));
}

}  // namespace
}  // namespace sorvetil::publish_road

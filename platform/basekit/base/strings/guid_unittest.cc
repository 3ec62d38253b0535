/*
 * Tests the GUID text by generating many and inspecting fixed positions, and the validator with
 * one good text and three broken ones. The random helpers beneath are tested here as well, for
 * range, reachable ends and filled buffers.
 */
#include "base/strings/guid.h"

#include <set>

#include "base/process/rand_util.h"
#include "base/strings/string_util.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(GuidTest, VersionFourTextForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string guid = GenerateGUID();
    ASSERT_TRUE(IsValidGUID(guid)) << guid;
    // Two dashes and 12 digits come before index 14, so it is the third group's first digit; index
    // 19 is the fourth's.
    EXPECT_EQ('4', guid[14]) << guid;
    EXPECT_NE(std::string::npos, std::string("89AB").find(guid[19])) << guid;
    EXPECT_EQ(guid, ToUpperASCII(guid));
    seen.insert(guid);
  }
  EXPECT_EQ(200u, seen.size());
}

TEST(GuidTest, Validation) {
  // A version 1 GUID in lower case passes; the texts that must fail are one digit short, have an x
  // in a dash position, or end in the non-hexadecimal g.
  EXPECT_TRUE(IsValidGUID("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
  EXPECT_FALSE(IsValidGUID("6ba7b810-9dad-11d1-80b4-00c04fd430c"));
  EXPECT_FALSE(IsValidGUID("6ba7b810x9dad-11d1-80b4-00c04fd430c8"));
  EXPECT_FALSE(IsValidGUID("6ba7b810-9dad-11d1-80b4-00c04fd430cg"));
}

TEST(RandUtilTest, RandIntStaysInRangeAndReachesBothEnds) {
  bool saw_min = false;
  bool saw_max = false;
  // With even odds for four values, 2000 draws miss a given end with probability 0.75^2000, which
  // is practically zero.
  for (int i = 0; i < 2000; ++i) {
    int value = RandInt(1, 4);
    ASSERT_GE(value, 1);
    ASSERT_LE(value, 4);
    saw_min |= value == 1;
    saw_max |= value == 4;
  }
  EXPECT_TRUE(saw_min && saw_max);
  EXPECT_EQ(7, RandInt(7, 7));
  int full = RandInt(INT32_MIN, INT32_MAX);  // A range of 2^32 values must not overflow.
  (void)full;
  EXPECT_EQ(0u, RandGenerator(0));
  EXPECT_LT(RandGenerator(3), 3u);
  double d = RandDouble();
  EXPECT_GE(d, 0.0);
  EXPECT_LT(d, 1.0);
}

TEST(RandUtilTest, RandBytesFillsEveryByte) {
  // The chance that a given byte stays 0 in all of 8 fills is 2^-64.
  unsigned char merged[64] = {};
  for (int round = 0; round < 8; ++round) {
    unsigned char bytes[64] = {};
    RandBytes(bytes, sizeof(bytes));
    for (size_t i = 0; i < sizeof(bytes); ++i) merged[i] |= bytes[i];
  }
  for (unsigned char byte : merged) EXPECT_NE(0, byte);
}

}  // namespace
}  // namespace base

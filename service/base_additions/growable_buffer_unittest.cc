/*
 * Drives GrowableBuffer through appends and reserves and compares capacity, position, size and
 * content. A table of append lengths covers growth from the initial block; single tests cover a
 * Reserve above, below and down to zero bytes, and null input, whose failed check is read from the
 * captured log.
 */
#include "service/base_additions/growable_buffer.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"

namespace base {
namespace {

std::vector<uint8_t> RandomBytes(std::mt19937* random, uint32_t length) {
  std::vector<uint8_t> bytes(length);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>((*random)() & 0xFF);
  return bytes;
}

struct GrowthCase {
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::vector<uint32_t> appends;
  uint32_t capacity;
  uint32_t size;
};

// The block is always exactly as long as what was written, except that an append ending at
// the capacity (or a zero-length one) leaves it alone.
const GrowthCase kGrowth[] = {
    {"none", {}, 1024, 0},
    {"first_append_shrinks_the_initial_block", {10}, 10, 10},
    {"ten_then_twenty", {10, 20}, 30, 30},
    {"exactly_the_initial_block", {1024}, 1024, 1024},
    {"past_the_initial_block", {1000, 100}, 1100, 1100},
    {"zero_length_writes_nothing", {0}, 1024, 0},
    {"zero_length_between", {5, 0, 7}, 12, 12},
    {"many_small", {1, 1, 1, 1, 1, 1, 1, 1}, 8, 8},
};

class GrowableBufferGrowthTest : public testing::TestWithParam<GrowthCase> {};

TEST_P(GrowableBufferGrowthTest, GrowsToExactlyTheBytesWritten) {
  const GrowthCase& c = GetParam();
  std::mt19937 random(20240611);
  GrowableBuffer buffer;
  std::vector<uint8_t> expected;
  for (uint32_t length : c.appends) {
    std::vector<uint8_t> piece = RandomBytes(&random, length);
    // An empty vector may give a null data(); Append returns on length 0 before it looks at the
    // pointer, so such a piece passes no failing check.
    EXPECT_EQ(buffer.Append(piece.data(), length), length);
    expected.insert(expected.end(), piece.begin(), piece.end());
  }
  EXPECT_EQ(buffer.capacity(), c.capacity);
  EXPECT_EQ(buffer.position(), c.size);
  EXPECT_EQ(buffer.size(), c.size);
  // Holds for the rows that write nothing too, as the constructor has already reserved 1024 bytes.
  ASSERT_NE(buffer.data(), nullptr);
  EXPECT_EQ(std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, GrowableBufferGrowthTest, testing::ValuesIn(kGrowth),
                         [](const testing::TestParamInfo<GrowthCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(GrowableBufferTest, ReserveSetsTheExactBlockAndTheNextAppendFitsItAgain) {
  GrowableBuffer buffer;
  const std::string first(30, 'a');
  ASSERT_EQ(buffer.Append(first.data(), 30), 30u);

  ASSERT_TRUE(buffer.Reserve(2000));
  EXPECT_EQ(buffer.capacity(), 2000u);
  EXPECT_EQ(buffer.size(), 30u);
  // The append does not end at the capacity, so the block is cut to the written length.
  ASSERT_EQ(buffer.Append("0123456789", 10), 10u);
  EXPECT_EQ(buffer.capacity(), 40u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), buffer.size()),
            first + "0123456789");
}

TEST(GrowableBufferTest, ReserveBelowTheWrittenBytesCutsPositionAndSize) {
  GrowableBuffer buffer;
  ASSERT_EQ(buffer.Append("abcdefghijklmnopqrstuvwxyz", 26), 26u);
  ASSERT_TRUE(buffer.Reserve(4));
  // Nothing may claim bytes the block no longer holds.
  EXPECT_EQ(buffer.capacity(), 4u);
  EXPECT_EQ(buffer.position(), 4u);
  EXPECT_EQ(buffer.size(), 4u);
  // Writing goes on from the cut position: 4 + 2 ends at 6, so the block grows to 6 and XY follows
  // abcd.
  ASSERT_EQ(buffer.Append("XY", 2), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), buffer.size()), "abcdXY");

  ASSERT_TRUE(buffer.Reserve(0));
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 0u);
  // With the block gone, realloc gets null and acts as malloc; the position is 0, so the new block
  // is 1 byte long.
  ASSERT_EQ(buffer.Append("z", 1), 1u);
  EXPECT_EQ(buffer.data()[0], 'z');
  EXPECT_EQ(buffer.capacity(), 1u);
}

TEST(GrowableBufferTest, NullBytesFailTheCheckAndWriteNothing) {
  ScopedLogCapture log;
  GrowableBuffer buffer;
  // A length of 0 would return before the pointer check; 8 reaches it. The return comes ahead of
  // Reserve, so the block keeps its 1024 bytes.
  EXPECT_EQ(buffer.Append(nullptr, 8), 0u);
  EXPECT_EQ(log.Count("Check failed: bytes != nullptr. "), 1u);
  EXPECT_EQ(buffer.capacity(), 1024u);
  EXPECT_EQ(buffer.size(), 0u);
}

}  // namespace
}  // namespace base

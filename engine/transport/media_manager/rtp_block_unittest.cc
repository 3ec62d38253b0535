/*
 * Tests how a block cuts and stores packet bytes, how it treats a null packet, and that copies
 * sharing storage keep their bytes when one is refilled or released.
 */
#include "engine/transport/media_manager/rtp_block.h"

#include <cstdint>
#include <vector>

#include "gtest/gtest.h"

namespace media_manager {
namespace {

// Byte i is seed + 13 * i modulo 256, so seed 3 gives 3, 16, 29 and a small shift shows as a
// mismatch.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(seed + i * 13);
  return bytes;
}

// The cut to 16 bits comes before the cap: 65556 becomes 20, whereas capping first would keep
// 2048.
TEST(RTPBlockTest, KeepsAtMostTheCapacityOfTheLengthTakenAsU16) {
  struct Case {
    uint32_t given;
    uint16_t kept;
  } cases[] = {{12, 12}, {2047, 2047}, {2048, 2048}, {3000, 2048}, {65536 + 20, 20}, {0, 0}};
  std::vector<uint8_t> source = Pattern(70000, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    RTPBlock block(source.data(), c.given);
    // Matches no expected length, so the check fails unless Data writes one, even for an empty
    // block.
    uint16_t length = 99;
    const uint8_t* data = block.Data(&length);
    EXPECT_EQ(length, c.kept);
    EXPECT_EQ(block.empty(), c.kept == 0);
    EXPECT_EQ(block.capacity(), 2048);
    if (c.kept == 0) {
      EXPECT_EQ(data, nullptr);
    } else {
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(std::vector<uint8_t>(data, data + length),
                std::vector<uint8_t>(source.begin(), source.begin() + c.kept));
    }
  }
}

TEST(RTPBlockTest, NoPacket) {
  RTPBlock block(nullptr, 100);
  EXPECT_TRUE(block.empty());
  std::vector<uint8_t> bytes = Pattern(20, 1);
  block.Set(bytes.data(), 20);
  EXPECT_EQ(block.Set(nullptr, 20), nullptr);
  EXPECT_EQ(block.length(), 20);  // unchanged
}

// Copies share the stored bytes; setting or releasing one copy never changes what another
// copy reads.
TEST(RTPBlockTest, StoredBytesNeverChangeUnderACopy) {
  std::vector<uint8_t> first = Pattern(100, 1);
  std::vector<uint8_t> second = Pattern(60, 7);
  RTPBlock stored(first.data(), first.size());
  RTPBlock copy = stored;
  EXPECT_EQ(copy.data(), stored.data());
  const uint8_t* new_bytes = stored.Set(second.data(), second.size());
  // The copy still reads the old bytes, so Set has to store the new ones elsewhere.
  EXPECT_NE(new_bytes, copy.data());
  EXPECT_EQ(stored.length(), 60);
  stored.Release();
  EXPECT_TRUE(stored.empty());
  EXPECT_EQ(stored.data(), nullptr);
  ASSERT_EQ(copy.length(), 100);
  EXPECT_EQ(std::vector<uint8_t>(copy.data(), copy.data() + 100), first);
}

}  // namespace
}  // namespace media_manager

#include "engine/sessions/upload/video_wall_clock_stamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ostrel {
namespace {

// A video packet as the packetizer writes it: fixed header with the extension bit, the
// three-word extension (profile 0), payload from byte 28.
std::vector<uint8_t> PacketizedVideo(size_t length) {
  std::vector<uint8_t> packet(length, 0xAB);
  const uint8_t head[16] = {0x90, 96, 0x01, 0x90, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 3};
  std::copy(std::begin(head), std::end(head), packet.begin());
  for (size_t i = 16; i < 28 && i < length; ++i) packet[i] = 0;
  return packet;
}

TEST(VideoWallClockStampTest, WritesBothHalvesLittleEndianIntoTheStampField) {
  std::vector<uint8_t> packet = PacketizedVideo(60);
  // 1,700,012,343,456 ms: (T / 10000) mod 10000 = 1234 (0x04D2), T mod 10000 = 3456 (0x0D80).
  ASSERT_TRUE(StampWallClock(packet.data(), packet.size(), 1700012343456));
  EXPECT_EQ(packet[24], 0xD2);
  EXPECT_EQ(packet[25], 0x04);
  EXPECT_EQ(packet[26], 0x80);
  EXPECT_EQ(packet[27], 0x0D);
  for (size_t i = 28; i < packet.size(); ++i) ASSERT_EQ(packet[i], 0xAB) << i;
  for (size_t i = 16; i < 24; ++i) ASSERT_EQ(packet[i], 0) << i;
}

// Packets whose bytes 24-27 are not the engine's stamp field stay as they are.
TEST(VideoWallClockStampTest, LeavesPacketsWithoutTheEngineExtensionAlone) {
  struct Case {
    const char* name;
    size_t length;
    size_t byte;
    uint8_t value;
  };
  const Case cases[] = {
      {"no extension bit", 60, 0, 0x80},
      {"CSRC before the extension", 60, 0, 0x91},
      {"foreign profile", 60, 12, 0xBE},
      {"audio-sized extension", 60, 15, 2},
      {"too short for the extension", 27, 1, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> packet = PacketizedVideo(c.length);
    packet[c.byte] = c.value;
    const std::vector<uint8_t> before = packet;
    EXPECT_FALSE(StampWallClock(packet.data(), packet.size(), 1700012343456));
    EXPECT_EQ(packet, before);
  }
  EXPECT_FALSE(StampWallClock(nullptr, 60, 1));
}

}  // namespace
}  // namespace ostrel

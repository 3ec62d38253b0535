/*
 * Checks the packing of sequence numbers apart from their wire form. The first test compares the
 * stored items as text over a table of lists; the second builds a packet and compares its bytes,
 * including the order of the two SSRCs.
 */
#include "engine/transport/avformat/rtcp_nack.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace avformat {
namespace {

std::string Describe(const std::vector<Nack::Item>& items) {
  std::string text;
  // The longest item, "(65535,ffff)", takes 12 characters and the terminator.
  char item[24];
  for (const Nack::Item& i : items) {
    std::snprintf(item, sizeof(item), "(%u,%04x)", i.packet_id, i.bitmask);
    text += item;
  }
  return text;
}

TEST(RtcpNackTest, PacksSequenceNumbersIntoItems) {
  struct Case {
    const char* name;
    std::vector<uint16_t> lost;
    const char* items;
  };
  // In the case that wraps inside the mask, 65535, 3 and 10 lie 5, 9 and 16 after 65530, so bits
  // 4, 8 and 15 give 0x8110; 11 lies 17 after it and starts an item.
  const Case cases[] = {
      {"gaps within 16 share an item", {100, 101, 105, 117, 118}, "(100,0011)(117,0001)"},
      {"the count wraps from 65535 to 0", {65535, 0, 1}, "(65535,0003)"},
      {"wrap in the middle of the mask", {65530, 65535, 3, 10, 11}, "(65530,8110)(11,0000)"},
      {"16 after the id is the last bit", {10, 26}, "(10,8000)"},
      {"17 after the id starts a new item", {10, 27}, "(10,0000)(27,0000)"},
      {"a repeated number starts a new item", {7, 7, 8}, "(7,0000)(7,0001)"},
      {"a number behind the id starts a new item", {20, 19}, "(20,0000)(19,0000)"},
      {"a full run of 17", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
       "(0,ffff)(17,0000)"},
      {"empty list", {}, ""},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    Nack nack;
    nack.WithList(test_case.lost.data(), test_case.lost.size());
    EXPECT_EQ(Describe(nack.items()), test_case.items);
  }
}

TEST(RtcpNackTest, ItemsGoOnTheWireAfterBothSsrcs) {
  Nack nack;
  nack.SetSenderSsrc(0x01020304);
  nack.SetMediaSsrc(0x05060708);
  const uint16_t lost[] = {65535, 0, 1, 300};
  nack.WithList(lost, 4);
  std::vector<uint8_t> buffer(64, 0xEE);
  size_t length = 0;
  nack.Build(buffer.data(), &length, buffer.size());
  buffer.resize(length);
  // Two items make 20 bytes, five words, hence length 4; 300 is 0x012C.
  const std::vector<uint8_t> expected = {0x81, 205,  0x00, 0x04, 0x01, 0x02, 0x03,
                                         0x04, 0x05, 0x06, 0x07, 0x08, 0xFF, 0xFF,
                                         0x00, 0x03, 0x01, 0x2C, 0x00, 0x00};
  EXPECT_EQ(buffer, expected);
}

}  // namespace
}  // namespace avformat

#include "service/media/base/live_params.h"

#include <string>

#include "gtest/gtest.h"

namespace media {
namespace {

TEST(LiveParamsTest, CopyKeepsEveryStreamIdByteZerosIncluded) {
  LiveParams original;
  // Zeros at the start, in the middle and at the end: a copy through a C string would stop at
  // the first of them.
  original.stream_id = {0x00, 0x11, 0x00, 0x00, 0xff, 0x7f, 0x80, 0x00,
                        0x01, 0x00, 0xfe, 0x00, 0x00, 0x42, 0x99, 0x00};
  original.numeric_stream_id = 77;
  original.publish_mode = LiveParams::kPublishModeByAlias;
  original.app_id = "app";
  original.stream_name = "alias";
  original.token = std::string("to\0ken", 6);

  const LiveParams copied(original);
  LiveParams assigned;
  assigned = original;
  for (const LiveParams* p : {&copied, static_cast<const LiveParams*>(&assigned)}) {
    EXPECT_EQ(p->stream_id, original.stream_id);
    EXPECT_EQ(p->numeric_stream_id, 77);
    EXPECT_EQ(p->publish_mode, 2u);
    EXPECT_EQ(p->app_id, "app");
    EXPECT_EQ(p->stream_name, "alias");
    EXPECT_EQ(p->token.size(), 6u);
  }
}

// A start by stream id fills only the page's values: publish mode and binary stream id stay
// as a fresh record has them, so the stream-state request carries 0 and sixteen zeros.
TEST(LiveParamsTest, FreshRecordHasModeZeroAndZeroStreamId) {
  const LiveParams fresh;
  EXPECT_EQ(fresh.publish_mode, 0u);
  for (uint8_t byte : fresh.stream_id)
    EXPECT_EQ(byte, 0);
  EXPECT_EQ(fresh.numeric_stream_id, 0);
  EXPECT_TRUE(fresh.app_id.empty() && fresh.stream_name.empty() && fresh.token.empty() &&
              fresh.expected_ip.empty() && fresh.expected_idc.empty());
}

TEST(LiveParamsTest, NumericStreamIdIsTheLow32BitsOfTheLeadingNumber) {
  const struct {
    const char* text;
    int32_t id;
  } kCases[] = {
      {"123", 123},
      {"abc", 0},
      {"", 0},
      {"4294967297", 1},
      {"4294967296", 0},
      {"2147483648", INT32_MIN},
      {"-1", -1},
      {"12ab", 12},
      {"99999999999999999999999", -1},  // Saturates at INT64_MAX, whose low half is all ones.
  };
  for (const auto& c : kCases)
    EXPECT_EQ(LiveParams::NumericStreamIdOf(c.text), c.id) << '"' << c.text << '"';
}

}  // namespace
}  // namespace media

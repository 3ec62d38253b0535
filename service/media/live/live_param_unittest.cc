#include "service/media/live/live_param.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace media {
namespace {

TEST(LiveParamTest, DeviceIdTakesThePartBetweenTheLastTwoUnderscores) {
  struct Case {
    const char* stream_name;
    const char* expected;
  };
  const Case cases[] = {
      {"12345_67890_live", "67890_AA_BB"},
      {"abc", "abc_AA_BB"},
      {"_abc", "_abc_AA_BB"},   // The only '_' is the first character: taken whole.
      {"room_live", "room_AA_BB"},
      {"a_b_c_d", "c_AA_BB"},
      {"x__", "_AA_BB"},        // "x__" -> "x_" -> "x_" (its '_' at 1 leaves "").
      {"", "_AA_BB"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LiveDeviceId(c.stream_name, "AA_BB"), c.expected) << c.stream_name;
  // Without an adapter address the id ends in '_'.
  EXPECT_EQ(LiveDeviceId("abc", ""), "abc_");
}

TEST(LiveParamTest, RecordBytes) {
  const std::string long_alias(300, 'a');
  const OstRtpLiveParam param =
      MakeLiveParam(long_alias, 800, "127.0.0.1:8901", "deployment-token", "02_42_AC_11_00_0B");
  EXPECT_STREQ(param.app_id, "101");
  EXPECT_STREQ(param.token, "deployment-token");
  EXPECT_EQ(std::strlen(param.alias), 63u);
  EXPECT_EQ(std::string(param.alias), long_alias.substr(0, 63));
  EXPECT_STREQ(param.qapi_url, "127.0.0.1:8901");
  EXPECT_EQ(std::string(param.device_id), long_alias + "_02_42_AC_11_00_0B");
  EXPECT_EQ(param.bitrate, 800 * 1024);
  EXPECT_EQ(param.qapi_version, 0);

  // Unused bytes are zero; a device id longer than its field is cut to 511 bytes.
  const OstRtpLiveParam small = MakeLiveParam("ab", 0, "", "t", "");
  for (size_t i = 2; i < sizeof(small.alias); ++i)
    ASSERT_EQ(small.alias[i], '\0');
  for (size_t i = 0; i < sizeof(small.qapi_url); ++i)
    ASSERT_EQ(small.qapi_url[i], '\0');
  EXPECT_EQ(small.bitrate, 0);
  const OstRtpLiveParam huge = MakeLiveParam(std::string(5000, 'n'), 1, "", "t", "AA");
  EXPECT_EQ(std::strlen(huge.device_id), 511u);
}

}  // namespace
}  // namespace media

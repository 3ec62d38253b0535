/*
 * Checks the environment override of every deployment setting and the length limit of the device
 * id. Both tests change process-wide state, the environment in one and the stored id in the other,
 * so each sets the values it depends on before reading them.
 */
#include "engine/transport/util/process_settings.h"

#include <stdlib.h>

#include <string>

#include "engine/transport/util/deployment_defaults.h"
#include "gtest/gtest.h"

namespace ostrel {
namespace {

struct SettingCase {
  DeploymentSetting setting;
  const char* env_name;
  const char* default_value;
};

// The names are spelled out instead of being taken from DeploymentSettingName, so a renamed
// variable fails the test.
const SettingCase kSettings[] = {
    {DeploymentSetting::kLiveApiHost, "SORVETIL_LIVE_API_HOST", kDefaultLiveApiHost},
    {DeploymentSetting::kStatsHost, "SORVETIL_STATS_HOST", kDefaultStatsHost},
    {DeploymentSetting::kUploadAddrUrl, "SORVETIL_UPLOAD_ADDR_URL", kDefaultUploadAddrUrl},
    {DeploymentSetting::kRescheduleToken, "SORVETIL_RESCHEDULE_TOKEN",
     kDefaultRescheduleToken},
    {DeploymentSetting::kDefaultUploadToken, "SORVETIL_DEFAULT_UPLOAD_TOKEN",
     kDefaultUploadToken},
    {DeploymentSetting::kRtcpCName, "SORVETIL_RTCP_CNAME", kDefaultRtcpCName},
};

TEST(ProcessSettingsTest, EnvironmentOverridesDefaultUntilUnsetOrEmpty) {
  for (const SettingCase& c : kSettings) {
    SCOPED_TRACE(c.env_name);
    EXPECT_STREQ(DeploymentSettingName(c.setting), c.env_name);
    unsetenv(c.env_name);
    EXPECT_EQ(GetDeploymentSetting(c.setting), c.default_value);

    // The variable's name is part of the value, so a lookup that mixed up two settings would
    // return a different text.
    std::string value = std::string("127.0.0.1:1/") + c.env_name;
    setenv(c.env_name, value.c_str(), 1);
    EXPECT_EQ(GetDeploymentSetting(c.setting), value);

    // An empty variable counts as not set.
    setenv(c.env_name, "", 1);
    EXPECT_EQ(GetDeploymentSetting(c.setting), c.default_value);

    unsetenv(c.env_name);
    EXPECT_EQ(GetDeploymentSetting(c.setting), c.default_value);
  }
}

TEST(ProcessSettingsTest, DeviceIdIsCutAt511Characters) {
  struct Case {
    size_t length;
    size_t kept;
  };
  const Case kCases[] = {{0, 0}, {1, 1}, {510, 510}, {511, 511}, {512, 511}, {2000, 511}};
  for (const Case& c : kCases) {
    std::string id;
    // The letters repeat every 26 places, so for 512 characters the first 511 begin with 'a' and
    // the last 511 with 'b'; cutting the wrong end would show.
    for (size_t i = 0; i < c.length; ++i) id.push_back(static_cast<char>('a' + i % 26));
    SetDeviceId(id.c_str());
    EXPECT_EQ(GetDeviceId(), id.substr(0, c.kept)) << "length " << c.length;
  }
  // A non-empty id is stored first, so the empty result proves that null clears it.
  SetDeviceId("dev-1");
  SetDeviceId(nullptr);
  EXPECT_EQ(GetDeviceId(), "");
}

}  // namespace
}  // namespace ostrel

#include "engine/transport/util/process_settings.h"

#include <cstdlib>
#include <mutex>

#include "engine/transport/util/deployment_defaults.h"

namespace ostrel {

namespace {

struct SettingEntry {
  const char* env_name;
  const char* default_value;
};

SettingEntry Entry(DeploymentSetting setting) {
  switch (setting) {
    case DeploymentSetting::kLiveApiHost:
      return {"SORVETIL_LIVE_API_HOST", kDefaultLiveApiHost};
    case DeploymentSetting::kStatsHost:
      return {"SORVETIL_STATS_HOST", kDefaultStatsHost};
    case DeploymentSetting::kUploadAddrUrl:
      return {"SORVETIL_UPLOAD_ADDR_URL", kDefaultUploadAddrUrl};
    case DeploymentSetting::kRescheduleToken:
      return {"SORVETIL_RESCHEDULE_TOKEN", kDefaultRescheduleToken};
    case DeploymentSetting::kDefaultUploadToken:
      return {"SORVETIL_DEFAULT_UPLOAD_TOKEN", kDefaultUploadToken};
  }
  return {"", ""};
}

// The device id is written by session constructors and read by every logging thread, so it is
// kept under a lock rather than in a bare character array.
std::mutex g_device_id_mutex;
std::string g_device_id;  // guarded by g_device_id_mutex

}  // namespace

std::string GetDeploymentSetting(DeploymentSetting setting) {
  SettingEntry entry = Entry(setting);
  const char* value = std::getenv(entry.env_name);
  if (value != nullptr && value[0] != '\0') return value;
  return entry.default_value;
}

const char* DeploymentSettingName(DeploymentSetting setting) { return Entry(setting).env_name; }

void SetDeviceId(const char* device_id) {
  std::string text = device_id != nullptr ? device_id : "";
  if (text.size() > kMaxDeviceIdLength) text.resize(kMaxDeviceIdLength);
  std::lock_guard<std::mutex> lock(g_device_id_mutex);
  g_device_id = std::move(text);
}

std::string GetDeviceId() {
  std::lock_guard<std::mutex> lock(g_device_id_mutex);
  return g_device_id;
}

}  // namespace ostrel

/*
 * Holds the process-wide values and looks up deployment settings in the environment, with
 * compiled-in defaults behind them. The device id and the proxy each live in an object created on
 * first use, with a mutex of its own, and readers receive copies, so no reference to guarded data
 * leaves this code. Instance counts are plain atomics and need no lock. Settings are not cached:
 * each lookup goes through Entry and reads the environment again.
 */
#include "engine/transport/util/process_settings.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/transport/util/deployment_defaults.h"

namespace ostrel {

namespace {

struct SettingEntry {
  const char* env_name;
  const char* default_value;
};

// Pairs each setting with its variable name and default. Without a default label, a compiler that
// checks enum switches can report a new setting that has no case; the last return serves values
// outside the enum.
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
    case DeploymentSetting::kRtcpCName:
      return {"SORVETIL_RTCP_CNAME", kDefaultRtcpCName};
  }
  return {"", ""};
}

// The device id is written by session constructors and read by every logging thread, so it is
// kept under a lock rather than in a bare character array. It is never destroyed: a thread that
// logs while the library unloads still finds it.
struct DeviceIdState {
  std::mutex mutex;
  char text[kMaxDeviceIdLength + 1] = {};  // guarded by mutex
  size_t length = 0;                       // guarded by mutex
};

DeviceIdState& DeviceId() {
  // Initialisation of a local static runs once even when several threads arrive together, so first
  // use needs no extra lock.
  static DeviceIdState* state = new DeviceIdState();
  return *state;
}

struct ProxyState {
  std::mutex mutex;
  HttpProxySetting setting;  // guarded by mutex
};

// Never destroyed, like the device id, so a thread still running during exit can read it.
ProxyState& Proxy() {
  static ProxyState* state = new ProxyState();
  return *state;
}

std::atomic<int> g_download_instances{0};
std::atomic<int> g_upload_instances{0};

std::atomic<int>& InstanceCounter(InstanceKind kind) {
  return kind == InstanceKind::kDownload ? g_download_instances : g_upload_instances;
}

}  // namespace

std::string GetDeploymentSetting(DeploymentSetting setting) {
  SettingEntry entry = Entry(setting);
  const char* value = std::getenv(entry.env_name);
  if (value != nullptr && value[0] != '\0') return value;
  return entry.default_value;
}

const char* DeploymentSettingName(DeploymentSetting setting) { return Entry(setting).env_name; }

void SetDeviceId(const char* device_id) {
  // strnlen reads at most 511 characters, so a longer id is cut there. The terminator then lands
  // at index 511 at the latest, the last place in `text`.
  size_t length = device_id != nullptr ? strnlen(device_id, kMaxDeviceIdLength) : 0;
  DeviceIdState& state = DeviceId();
  std::lock_guard<std::mutex> lock(state.mutex);
  // A null id arrives here with length 0, and memcpy must not be given a null pointer.
  if (length > 0) std::memcpy(state.text, device_id, length);
  state.text[length] = '\0';
  state.length = length;
}

std::string GetDeviceId() {
  DeviceIdState& state = DeviceId();
  std::lock_guard<std::mutex> lock(state.mutex);
  return std::string(state.text, state.length);
}

size_t CopyDeviceId(char* out, size_t size) {
  if (out == nullptr || size == 0) return 0;
  DeviceIdState& state = DeviceId();
  std::lock_guard<std::mutex> lock(state.mutex);
  // One place is kept for the terminator: with size 4 the id "dev-1" is copied as "dev" and 3 is
  // returned. Size 0 has already left above, so the subtraction cannot wrap.
  size_t length = std::min(state.length, size - 1);
  std::memcpy(out, state.text, length);
  out[length] = '\0';
  return length;
}

void SetHttpProxy(const char* host, uint16_t port) {
  HttpProxySetting setting;
  if (host != nullptr) setting.host.assign(host, strnlen(host, kMaxProxyHostLength));
  setting.port = port;
  ProxyState& state = Proxy();
  // The new setting is built before locking, which keeps its allocation outside the lock. Host and
  // port change together, so a reader never sees the new host with the old port.
  std::lock_guard<std::mutex> lock(state.mutex);
  state.setting = std::move(setting);
}

HttpProxySetting GetHttpProxy() {
  ProxyState& state = Proxy();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.setting;
}

void IncreaseInstanceCount(InstanceKind kind) { InstanceCounter(kind).fetch_add(1); }
// Must be paired with an earlier increase of the same kind; nothing stops the count at zero.
void DecreaseInstanceCount(InstanceKind kind) { InstanceCounter(kind).fetch_sub(1); }
int GetInstanceCount(InstanceKind kind) { return InstanceCounter(kind).load(); }

void ResetProcessValuesForTesting() {
  SetDeviceId("");
  SetHttpProxy(nullptr, kDefaultProxyPort);
  g_download_instances = 0;
  g_upload_instances = 0;
}

}  // namespace ostrel

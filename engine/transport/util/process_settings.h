// Values that hold for the whole process: the deployment settings (compiled-in defaults that an
// environment variable of the same name overrides) and the engine's process-wide values that
// the host sets before sessions run. Every reader may run on any thread.
#ifndef ENGINE_TRANSPORT_UTIL_PROCESS_SETTINGS_H_
#define ENGINE_TRANSPORT_UTIL_PROCESS_SETTINGS_H_

#include <cstdint>
#include <string>

namespace ostrel {

// ---- Deployment settings ----

enum class DeploymentSetting {
  kLiveApiHost,         // SORVETIL_LIVE_API_HOST: scheduling and log control, "host:port"
  kStatsHost,           // SORVETIL_STATS_HOST: engine reports and service statistics
  kUploadAddrUrl,       // SORVETIL_UPLOAD_ADDR_URL: upload-address service of the private road
  kRescheduleToken,     // SORVETIL_RESCHEDULE_TOKEN: play token of a re-schedule
  kDefaultUploadToken,  // SORVETIL_DEFAULT_UPLOAD_TOKEN: upload token of the RTP road
  kRtcpCName,           // SORVETIL_RTCP_CNAME: CNAME of every SDES chunk, both directions
};

// The setting's value: the environment variable when it is set and not empty, else the
// compiled-in default. Read each time, so a test may point a setting at its own peer.
std::string GetDeploymentSetting(DeploymentSetting setting);
// The environment variable's name, for messages and documentation.
const char* DeploymentSettingName(DeploymentSetting setting);

// ---- Process-wide values of the engine ----

// Longest device id text kept (the rest is cut).
constexpr size_t kMaxDeviceIdLength = 511;

// The device id: the request extensions carry it, every log line ends with it when it is set,
// reports and log-upload names include it. Empty until a session is constructed with one.
void SetDeviceId(const char* device_id);
std::string GetDeviceId();
// Copies the device id into `out` (always NUL-terminated, cut to `size` - 1 characters) and
// returns its length; allocates nothing, for the logging path.
size_t CopyDeviceId(char* out, size_t size);

// The HTTP proxy every HTTP client and request reads when it is created (a later change affects
// only clients created afterwards). An empty host means no proxy.
constexpr size_t kMaxProxyHostLength = 511;
constexpr uint16_t kDefaultProxyPort = 8080;
struct HttpProxySetting {
  std::string host;
  uint16_t port = kDefaultProxyPort;
};
// A null host clears the proxy; the host is cut to kMaxProxyHostLength characters.
void SetHttpProxy(const char* host, uint16_t port);
HttpProxySetting GetHttpProxy();

// Live play and publish instances, carried in every report.
enum class InstanceKind { kDownload, kUpload };
void IncreaseInstanceCount(InstanceKind kind);
void DecreaseInstanceCount(InstanceKind kind);
int GetInstanceCount(InstanceKind kind);

// Puts every process-wide value back to its load-time state.
void ResetProcessValuesForTesting();

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_UTIL_PROCESS_SETTINGS_H_

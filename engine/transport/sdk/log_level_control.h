// The remote log-level control of a session: the request that asks the live API's log-control
// service for this client's log level and transport settings, and the application of its answer.
#ifndef ENGINE_TRANSPORT_SDK_LOG_LEVEL_CONTROL_H_
#define ENGINE_TRANSPORT_SDK_LOG_LEVEL_CONTROL_H_

#include <optional>
#include <string>

#include "engine/transport/log/log.h"
#include "engine/transport/sdk/sdk_interface.h"
#include "rapidjson/fwd.h"

namespace ostrel {

inline constexpr char kLogControlPath[] = "/log_control/v1/request_log_level/client";
// The platform name the log-control service knows this engine's clients by.
inline constexpr char kLogControlOsPlatform[] = "windows";

// "http://" + host + the log-control path + the query "stream_id", "alias", "client_type"
// ("uploader" or "downloader"), "device_id", "os_platform", in this order. Every value is
// percent-encoded, so an alias or id holding "&", "=" or "#" cannot add to or cut the query.
std::string BuildLogLevelUrl(const std::string& host, const std::string& stream_id,
                             const std::string& alias, bool is_uploader,
                             const std::string& device_id);

// The level a log-control answer names. Only the nine exact upper-case names count ("NON" 9
// down to "TRC" 1); anything else (another case, a number, an unknown word) is no level, so a
// remote value can never put the log outside its valid range.
std::optional<LogLevel> LogLevelFromName(const std::string& name);

// Applies the part of a log-control answer that both sessions share:
// - no "error_code" (integer or decimal text): nothing happens, silently;
// - "error_code" not 0: the answer is logged at ERR as compact JSON and nothing is applied;
// - "log_level": becomes the process-wide level while the host has not set a level itself
//   (LogSetRemoteLevel); a name that is not a level leaves the level alone;
// - the five transport settings (ApplyRemoteTransportSettings), each held to its range.
// Never throws; a bad item is skipped by itself.
void ParseLogControl(const rapidjson::Value& answer, rtcTransportConfig* config);
void ParseLogControl(const rapidjson::Value& answer, rtcPlayerConfig* config);

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_SDK_LOG_LEVEL_CONTROL_H_

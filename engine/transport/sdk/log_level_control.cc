/*
 * Builds the log-control request URL and applies the service's answer. ParseLogControl reads the
 * error code first: without a readable one it returns silently, a nonzero one is logged, and zero
 * lets the log level and then the transport settings through. The level goes to the logging
 * module, the settings to the caller's config.
 */
#include "engine/transport/sdk/log_level_control.h"

#include <cstdint>

#include "engine/transport/sdk/transport_config.h"
#include "engine/transport/util/json_utils.h"
#include "engine/transport/util/url_utils.h"
#include "rapidjson/document.h"
#include "rapidjson/stringbuffer.h"
#include "rapidjson/writer.h"

namespace ostrel {

namespace {

struct LevelName {
  const char* name;
  LogLevel level;
};

constexpr LevelName kLevelNames[] = {
    {"NON", kLogNon},         {"ERR", kLogErr},   {"WRN", kLogWrn},
    {"INF", kLogInf},         {"DBG", kLogDbg},   {"RECOVER", kLogRecover},
    {"RTCP", kLogRtcp},       {"RTP", kLogRtp},   {"TRC", kLogTrc},
};

std::string ToCompactJson(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

void ApplyRemoteLogLevel(const rapidjson::Value& answer) {
  std::string name;
  try {
    name = GetJsonString(answer);
  } catch (const std::string&) {
    return;  // a missing or non-text level only skips the level
  }
  const std::optional<LogLevel> level = LogLevelFromName(name);
  if (level) LogSetRemoteLevel(*level);
}

}  // namespace

std::string BuildLogLevelUrl(const std::string& host, const std::string& stream_id,
                             const std::string& alias, bool is_uploader,
                             const std::string& device_id) {
  std::string url = "http://";
  // The host is added unencoded, so a port such as ":8901" keeps its colon.
  url += host;
  url += kLogControlPath;
  url += "?stream_id=" + UrlEncode(stream_id);
  url += "&alias=" + UrlEncode(alias);
  url += "&client_type=";
  url += is_uploader ? "uploader" : "downloader";
  url += "&device_id=" + UrlEncode(device_id);
  url += "&os_platform=";
  url += kLogControlOsPlatform;
  return url;
}

std::optional<LogLevel> LogLevelFromName(const std::string& name) {
  for (const LevelName& entry : kLevelNames) {
    // The comparison covers the string's full length, so "INF" with a NUL byte after it, four
    // bytes long, does not match.
    if (name == entry.name) return entry.level;
  }
  return std::nullopt;
}

void ParseLogControl(const rapidjson::Value& answer, rtcTransportConfig* config) {
  int32_t error_code = 0;
  try {
    error_code = GetJsonIntOrText(answer);
  } catch (const std::string&) {
    return;  // not an answer of the log-control service: ignored without a line
  }
  if (error_code != 0) {
    OSTREL_LOGE("parse ParseLogControl error,[%s]", ToCompactJson(answer).c_str());
    return;
  }
  // The helper catches its own conversion failure, so a bad level cannot keep the transport
  // settings from being applied.
  ApplyRemoteLogLevel(answer);
  ApplyRemoteTransportSettings(answer, config);
}

void ParseLogControl(const rapidjson::Value& answer, rtcPlayerConfig* config) {
  // Only the transport member is passed on, so the player's own settings stay untouched.
  ParseLogControl(answer, &config->transport);
}

}  // namespace ostrel

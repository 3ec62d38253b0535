/*
 * Fills a transport record with its defaults, lengthens its session alive time and copies settings
 * from a log-control answer into it. A remote setting passes through ReadInt, which turns a bad
 * member into no value, then the choice between plain and interactive key, then the clamp to the
 * key's range, before ApplyRemoteSetting stores it. Defaults must be set first, since initialising
 * the record later would overwrite the remote values.
 */
#include "engine/transport/sdk/transport_config.h"

#include <string>

#include "engine/transport/util/json_utils.h"
#include "rapidjson/document.h"

namespace ostrel {

namespace {

// The integer member `key` of the answer, or nothing when it is missing or not an integer.
std::optional<int32_t> ReadInt(const rapidjson::Value& answer, const char* key) {
  // Only a thrown std::string counts as "no value"; an exception of another type goes on to the
  // caller.
  try {
    return GetJsonInt(key, answer);
  } catch (const std::string&) {
    // A missing or mistyped setting is not an error of the answer: the field keeps its value.
    return std::nullopt;
  }
}

}  // namespace

void InitTransportConfig(rtcTransportConfig* config) {
  StoreConfigField(config->reserved1, 8388608u);
  StoreConfigField(config->nack_interval_ms, 10u);
  StoreConfigField(config->rtcp_interval_ms, 1000u);
  StoreConfigField(config->remb_interval_ms, 1000u);
  StoreConfigField(config->reserved2, 10u);
  StoreConfigField(config->session_alive_ms, 3000u);
  StoreConfigField(config->nack_retry_interval_ms, 30u);
  StoreConfigField(config->group_fec_size, 9u);
  StoreConfigField(config->group_fec_step, 5u);
  StoreConfigField(config->group_fec_interleaved_size, 9u);
  StoreConfigField(config->reserved4, 1.0f);
  // StoreConfigField deduces T from both arguments, and a bare 0 or 1 is an int, so the one-byte
  // fields must name uint8_t.
  StoreConfigField<uint8_t>(config->reserved7, 0);
  StoreConfigField<uint8_t>(config->data_callback_thread, 0);
  StoreConfigField<uint8_t>(config->reserved8, 1);
  StoreConfigField(config->reserved9, 604800u);
  StoreConfigField<uint8_t>(config->drop_video, 0);
  StoreConfigField<uint8_t>(config->is_Interactive, 0);
  StoreConfigField(config->max_nacklst_size, 250u);
  StoreConfigField(config->max_packet_age, 450u);
  StoreConfigField(config->fec_rtp_count, 0u);
  StoreConfigField(config->fec_interleave_package_val, 2u);
  StoreConfigField(config->keyframe_redundancy, 0u);
}

void InitTransportConfig(rtcPlayerConfig* config) {
  InitTransportConfig(&config->transport);
}

void GrowSessionAliveTime(rtcTransportConfig* config) {
  const uint32_t alive_ms = LoadConfigField(config->session_alive_ms);
  // Testing before adding matters twice: std::min alone would lower a host's 20000 to 10000, and
  // 4294967295 + 1000 would wrap to 999. Below the limit, 9500 becomes min(10500, 10000) = 10000.
  if (alive_ms >= kMaxSessionAliveMs)
    return;
  StoreConfigField(config->session_alive_ms,
                   std::min(alive_ms + kSessionAliveGrowthMs, kMaxSessionAliveMs));
}

std::optional<int32_t> ReadRemoteSetting(const rapidjson::Value& answer,
                                         const RemoteSettingKey& key, bool interactive) {
  const std::optional<int32_t> plain = ReadInt(answer, key.plain);
  if (!interactive || key.interactive == nullptr)
    return plain;
  // The plain value is read first even in interactive mode, so an answer without a valid plain
  // value changes nothing; with one, interactive sessions take only the interactive value.
  if (!plain)
    return std::nullopt;
  return ReadInt(answer, key.interactive);
}

std::optional<int32_t> RemoteSettingValue(const rapidjson::Value& answer,
                                          const RemoteSettingKey& key, bool interactive) {
  const std::optional<int32_t> value = ReadRemoteSetting(answer, key, interactive);
  if (!value)
    return std::nullopt;
  // A missing value has returned by now, so it cannot turn into a range end. For max_nacklst_size,
  // 5000 becomes 3000 and -1 becomes 0.
  return std::clamp(*value, key.lowest, key.highest);
}

void ApplyRemoteTransportSettings(const rapidjson::Value& answer, rtcTransportConfig* config) {
  // Read once, so that all five settings follow the same mode even if the flag changes meanwhile.
  const bool interactive = LoadConfigField(config->is_Interactive) != 0;
  ApplyRemoteSetting(answer, kRemoteSettings[kRemoteMaxNacklstSize], interactive,
                     &config->max_nacklst_size);
  ApplyRemoteSetting(answer, kRemoteSettings[kRemoteMaxPacketAge], interactive,
                     &config->max_packet_age);
  ApplyRemoteSetting(answer, kRemoteSettings[kRemoteFecRtpCount], interactive,
                     &config->fec_rtp_count);
  ApplyRemoteSetting(answer, kRemoteSettings[kRemoteFecInterleavePackageVal], interactive,
                     &config->fec_interleave_package_val);
  ApplyRemoteSetting(answer, kRemoteSettings[kRemoteKeyframeRedundancy], interactive,
                     &config->keyframe_redundancy);
}

void ApplyRemoteTransportSettings(const rapidjson::Value& answer, rtcPlayerConfig* config) {
  ApplyRemoteTransportSettings(answer, &config->transport);
}

}  // namespace ostrel

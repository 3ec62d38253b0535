// Defaults of the transport configuration, the one change the transport makes to it, and the
// application of remote settings from the log-control answer.
//
// A record has no lock: the session thread reads it while the log-control answer is applied on
// the thread of the HTTP request that fetched it, and the transport writes the alive time
// under its own mutex. Each field is therefore read and written as one atomic access of its
// own size (LoadConfigField / StoreConfigField), so a reader sees either the old or the new
// value of a field.
#ifndef ENGINE_TRANSPORT_SDK_TRANSPORT_CONFIG_H_
#define ENGINE_TRANSPORT_SDK_TRANSPORT_CONFIG_H_

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

#include "engine/transport/sdk/sdk_interface.h"
#include "rapidjson/fwd.h"

namespace ostrel {

// The alive time never grows past this; later transports of the same owner start from the
// grown value.
constexpr uint32_t kMaxSessionAliveMs = 10000;
constexpr uint32_t kSessionAliveGrowthMs = 1000;

// Sets every field of the transport part to its default. reserved3, reserved5 and reserved6
// keep what they hold (zero in a record just created). The player part is left alone: the
// player front end sets its own defaults.
void InitTransportConfig(rtcTransportConfig* config);
void InitTransportConfig(rtcPlayerConfig* config);

// Called by a transport at each timer round that finds no live session: a value below the
// limit grows by 1000 ms, to at most 10,000 ms. A larger value set by the host is kept; the
// engine never lowers it.
void GrowSessionAliveTime(rtcTransportConfig* config);

// Field access that other threads may see half-way through neither way.
template <typename T>
T LoadConfigField(const T& field) {
  // An atomic load does not write; the const_cast only satisfies atomic_ref's signature.
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
template <typename T>
void StoreConfigField(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

// One setting of the log-control answer. `interactive` names the key used instead while the
// record's is_Interactive is set; null for settings without one.
struct RemoteSettingKey {
  const char* plain;
  const char* interactive;
};

// The value the answer gives for one setting, or nothing when the field must keep its value.
// Without interactive mode (or without an interactive key) that is the plain key's integer.
// In interactive mode the plain key is read first and must be an integer, and then the
// interactive key's integer is the value; when either is missing or not an integer there is
// no value, even if the plain key alone was given.
std::optional<int32_t> ReadRemoteSetting(const rapidjson::Value& answer,
                                         const RemoteSettingKey& key, bool interactive);

// A remote value brought into [lowest, highest]: a negative value for an unsigned field is 0,
// a value above what the field holds is the field's largest.
template <typename Field>
Field ClampRemoteValue(int32_t value, Field lowest = std::numeric_limits<Field>::lowest(),
                       Field highest = std::numeric_limits<Field>::max()) {
  static_assert(std::is_integral_v<Field> && sizeof(Field) <= sizeof(int64_t));
  const int64_t clamped =
      std::clamp<int64_t>(value, static_cast<int64_t>(lowest), static_cast<int64_t>(highest));
  return static_cast<Field>(clamped);
}

// Applies one setting of the answer to `field` (ReadRemoteSetting, then ClampRemoteValue);
// returns whether the field was written.
template <typename Field>
bool ApplyRemoteSetting(const rapidjson::Value& answer, const RemoteSettingKey& key,
                        bool interactive, Field* field,
                        Field lowest = std::numeric_limits<Field>::lowest(),
                        Field highest = std::numeric_limits<Field>::max()) {
  const std::optional<int32_t> value = ReadRemoteSetting(answer, key, interactive);
  if (!value)
    return false;
  StoreConfigField(*field, ClampRemoteValue<Field>(*value, lowest, highest));
  return true;
}

// Applies the answer's five transport settings, in this order: "max_nacklst_size",
// "max_packet_age", "fec_rtp_count", "fec_interleave_package_val", "keyframe_redundancy"
// (each with its "interactive_" key). Each is handled by itself; a bad one leaves only its own
// field as it was.
void ApplyRemoteTransportSettings(const rapidjson::Value& answer, rtcTransportConfig* config);
void ApplyRemoteTransportSettings(const rapidjson::Value& answer, rtcPlayerConfig* config);

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_SDK_TRANSPORT_CONFIG_H_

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
// record's is_Interactive is set; null for settings without one. A value is brought into
// [lowest, highest] before it is stored.
struct RemoteSettingKey {
  const char* plain;
  const char* interactive;
  int32_t lowest = std::numeric_limits<int32_t>::min();
  int32_t highest = std::numeric_limits<int32_t>::max();
};

// Every setting the log-control answer may carry, indexing kRemoteSettings.
enum RemoteSettingId : int {
  kRemoteMaxNacklstSize,
  kRemoteMaxPacketAge,
  kRemoteFecRtpCount,
  kRemoteFecInterleavePackageVal,
  kRemoteKeyframeRedundancy,
  kRemotePlayoutDelayMs,
  kRemoteAudioStutterThresholdMs,
  kRemoteVideoStutterThresholdMs,
  kRemoteUploadFpsMin,
  kRemoteUploadMtuSize,
  kRemoteSettingCount,
};

// The keys and the ranges a server's value is held to. A server is outside this process, so a
// value beyond what the setting can mean is brought to the nearer end rather than trusted:
inline constexpr RemoteSettingKey kRemoteSettings[kRemoteSettingCount] = {
    // 0 turns the list off; more missing numbers than the video cache holds (3000 packets)
    // cannot be asked for usefully, and every 10 ms scan walks the whole list.
    {"max_nacklst_size", "interactive_max_nacklst_size", 0, 3000},
    // 0 means no limit; ages beyond half the sequence space are not defined.
    {"max_packet_age", "interactive_max_packet_age", 0, 32767},
    // One XOR FEC packet's mask covers 24 packets.
    {"fec_rtp_count", "interactive_fec_rtp_count", 0, 24},
    // 0 selects group FEC; a wider spacing leaves no second member inside the 24-bit mask.
    {"fec_interleave_package_val", "interactive_fec_interleave_package_val", 0, 23},
    // Extra copies of every key-frame packet: three quadruple the key frame's burst already.
    {"keyframe_redundancy", "interactive_keyframe_redundancy", 0, 3},
    // The decoder's playout delay: up to the longest a stream may stay silent (10 s).
    {"cindral_playout_delay_ms", nullptr, 0, 10000},
    // A gap between frames counted as a stutter: below 50 ms ordinary frame spacing (23 ms per
    // AAC frame, 33 ms at 30 pictures/s) would count; beyond 10 s the stream is dead instead.
    {"audio_stutterring_threshold_ms", nullptr, 50, 10000},
    {"video_stutterring_threshold_ms", nullptr, 50, 10000},
    // 0 lets the frame-rate controller drop freely; a minimum above 60 pictures/s overrules
    // every drop of any camera.
    {"upload_fps_min", nullptr, 0, 60},
    // RTP payload bytes: 1400 keeps a packet with its control, RTP and extension headers and
    // IP and UDP inside a 1500-byte Ethernet frame; below 256 the headers outweigh the media.
    {"upload_mtu_size", nullptr, 256, 1400},
};

// The value the answer gives for one setting, or nothing when the field must keep its value.
// Without interactive mode (or without an interactive key) that is the plain key's integer.
// In interactive mode the plain key is read first and must be an integer, and then the
// interactive key's integer is the value; when either is missing or not an integer there is
// no value, even if the plain key alone was given. The value is not yet brought into range.
std::optional<int32_t> ReadRemoteSetting(const rapidjson::Value& answer,
                                         const RemoteSettingKey& key, bool interactive);

// ReadRemoteSetting brought into the key's range.
std::optional<int32_t> RemoteSettingValue(const rapidjson::Value& answer,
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

// Applies one setting of the answer to `field`: RemoteSettingValue, also held to what the
// field's type holds. Returns whether the field was written.
template <typename Field>
bool ApplyRemoteSetting(const rapidjson::Value& answer, const RemoteSettingKey& key,
                        bool interactive, Field* field) {
  const std::optional<int32_t> value = RemoteSettingValue(answer, key, interactive);
  if (!value)
    return false;
  StoreConfigField(*field, ClampRemoteValue<Field>(*value));
  return true;
}

// Applies the answer's five transport settings, in this order: "max_nacklst_size",
// "max_packet_age", "fec_rtp_count", "fec_interleave_package_val", "keyframe_redundancy"
// (each with its "interactive_" key), each held to its range. Each is handled by itself; a
// bad one leaves only its own field as it was.
void ApplyRemoteTransportSettings(const rapidjson::Value& answer, rtcTransportConfig* config);
void ApplyRemoteTransportSettings(const rapidjson::Value& answer, rtcPlayerConfig* config);

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_SDK_TRANSPORT_CONFIG_H_

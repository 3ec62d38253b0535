// The plain records through which a host sees an SDP: the play session hands one to the host's
// OnSDP callback, and the publish session describes its two streams with one before the SDP
// text is generated from it.
#ifndef ENGINE_TRANSPORT_AVFORMAT_SESSION_DESCRIPTION_H_
#define ENGINE_TRANSPORT_AVFORMAT_SESSION_DESCRIPTION_H_

#include <cstddef>
#include <cstdint>

#include "engine/ostrel_export.h"

namespace ostrel {

// RTP profiles a media line may name.
constexpr uint32_t kRtpProfileAvp = 1;   // "RTP/AVP"
constexpr uint32_t kRtpProfileAvpf = 2;  // "RTP/AVPF"

// One media stream. The element owns its extradata and its address text and frees both when it
// is destroyed, so it cannot be copied.
struct OSTREL_EXPORT MediaDescription {
  MediaDescription();
  ~MediaDescription();
  MediaDescription(const MediaDescription&) = delete;
  MediaDescription& operator=(const MediaDescription&) = delete;

  // Replace the owned extradata with a copy of `length` bytes (none when `length` is 0 or
  // `bytes` is null).
  void SetExtradata(const uint8_t* bytes, uint32_t length);
  // Replace the owned address with a NUL-terminated copy of `text` (none for null or "").
  void SetConnectionAddress(const char* text);

  uint32_t channels = 0;
  uint32_t clock_rate = 0;
  uint8_t* extradata = nullptr;  // owned, new[]
  uint32_t extradata_length = 0;
  char* connection_address = nullptr;  // owned, new[], NUL-terminated
  uint16_t port = 0;
  uint32_t payload_type = 0;
  uint32_t rtp_profile = kRtpProfileAvpf;
  uint16_t constant_duration = 1024;
  uint32_t packetization_mode = 0;
  // H.264: profile-level-id; AAC: the audio object type.
  uint32_t profile_value = 0;
  uint32_t ssrc = 0;
};

// A whole description. The record owns its media array: `media` must come from
// `new MediaDescription[media_count]` (or be null) and is destroyed with the record, so that
// every element's extradata and address are freed exactly once.
struct OSTREL_EXPORT SessionDescription {
  SessionDescription() = default;
  ~SessionDescription();
  SessionDescription(const SessionDescription&) = delete;
  SessionDescription& operator=(const SessionDescription&) = delete;

  // Replace the media array by `count` new elements, each as a new element has it.
  void AllocateMedia(uint32_t count);

  int32_t start_time = 0;
  int32_t stop_time = 0;
  MediaDescription* media = nullptr;  // owned, new[]
  uint32_t media_count = 0;
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_AVFORMAT_SESSION_DESCRIPTION_H_

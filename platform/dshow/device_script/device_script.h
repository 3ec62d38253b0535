// What the synthetic devices of this process are: cameras, microphones and audio endpoints,
// with their formats and behaviour. The process reads it once from the JSON file named by
// SORVETIL_DEVICE_SCRIPT (README, deployment settings, lists the keys); without the variable
// it has one camera, one microphone and one speaker.
#ifndef PLATFORM_DSHOW_DEVICE_SCRIPT_DEVICE_SCRIPT_H_
#define PLATFORM_DSHOW_DEVICE_SCRIPT_DEVICE_SCRIPT_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/com/guid.h"

namespace dshow {

// What a pin answers when asked for its category.
enum class PinCategoryAnswer {
  kCapture,    // PIN_CATEGORY_CAPTURE, 16 bytes
  kPreview,    // PIN_CATEGORY_PREVIEW
  kMissing,    // no IKsPropertySet at all
  kWrongSize,  // the capture category, but only 8 bytes of it
};

struct VideoCapabilityScript {
  GUID subtype = GUID_NULL;
  int width = 0;
  int height = 0;
  int min_fps = 0;
  int max_fps = 0;
  bool video_info2 = false;  // the format block is a VIDEOINFOHEADER2
  // The camera offers the format but refuses to connect in it, as one whose stream of that
  // format cannot start (too little USB bandwidth, say).
  bool connect_fails = false;
};

// A place in the picture, as fractions of its width and height.
struct RegionScript {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct CameraScript {
  std::optional<std::string> name;  // FriendlyName
  std::optional<std::string> description;
  std::optional<std::string> device_path;
  std::vector<VideoCapabilityScript> capabilities;
  int caps_false_at = -1;  // GetStreamCaps answers S_FALSE at this index
  bool set_format_fails = false;
  PinCategoryAnswer category = PinCategoryAnswer::kCapture;
  bool preview_pin_first = false;  // a preview pin comes before the capture pin
  bool interlaced = false;         // odd rows show the scene half a frame later
  std::optional<RegionScript> face;
  int unplug_after_frames = 0;  // 0: never
  int empty_sample_every = 0;
  int pointerless_sample_every = 0;
  bool bind_fails = false;  // the moniker cannot bind to its property bag
  // A file the camera appends each picture's frame number and hand-over time to
  // (frame_time_log.h).
  std::optional<std::string> frame_times;
};

struct AudioCapabilityScript {
  int channels = 0;
  int sample_rate = 0;
  int bits = 0;
};

enum class InputMixerScript { kPresent, kAbsent, kFailing };

struct MicrophoneScript {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> device_path;
  std::vector<AudioCapabilityScript> capabilities;
  int caps_false_at = -1;
  bool set_format_fails = false;
  PinCategoryAnswer category = PinCategoryAnswer::kCapture;
  int tone_hz = 1000;
  InputMixerScript input_mixer = InputMixerScript::kPresent;
  double mix_level = 0.8;
  bool buffer_negotiation = true;
  bool bind_fails = false;
  // A file the microphone appends each loss of sound to (a stall longer than what it holds):
  // the sample frames lost and when the late wake-up found them gone (frame_time_log.h).
  std::optional<std::string> lost_sound;
};

enum class SampleFormatScript { kFloat, kPcm16 };

struct SpeakerScript {
  std::string id;
  std::optional<std::string> name;  // PKEY_Device_FriendlyName
  int channels = 2;
  int sample_rate = 48000;
  SampleFormatScript format = SampleFormatScript::kFloat;
  bool extensible = true;  // the mix format is a WAVEFORMATEXTENSIBLE
};

struct DeviceScript {
  std::vector<CameraScript> cameras;
  std::vector<MicrophoneScript> microphones;
  std::vector<SpeakerScript> speakers;
  // The default render endpoint's id; none when empty.
  std::string default_speaker;
  // Whether the outside audio effect filter is installed.
  bool effect_filter = false;
};

inline constexpr char kDeviceScriptVariable[] = "SORVETIL_DEVICE_SCRIPT";

// One camera, one microphone, one speaker (the default endpoint), no effect filter.
DeviceScript DefaultDeviceScript();

}  // namespace dshow

#endif  // PLATFORM_DSHOW_DEVICE_SCRIPT_DEVICE_SCRIPT_H_

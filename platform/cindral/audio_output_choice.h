// The audio outputs a player can use and which one it uses. The deployment names its default
// in the environment variable SORVETIL_CINDRAL_AUDIO_SINK: "null" (or unset, or empty) throws
// the sound away; "bus" plays into the default endpoint of the process's virtual audio bus;
// any other value is the path of a WAV file that each starting audio output writes anew. The
// device list offers "null", the configured path, and the ids of the bus's endpoints; the
// host may choose any of them by name (cdrtcSetAudioDev). A name that is not on the list
// selects the default, so that a device name coming from a page can never pick the file
// written.
#ifndef PLATFORM_CINDRAL_AUDIO_OUTPUT_CHOICE_H_
#define PLATFORM_CINDRAL_AUDIO_OUTPUT_CHOICE_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/cindral/audio_sink.h"

namespace cindral {

inline constexpr char kAudioSinkEnvironmentVariable[] = "SORVETIL_CINDRAL_AUDIO_SINK";
inline constexpr char kNullAudioSinkName[] = "null";
inline constexpr char kBusAudioSinkName[] = "bus";

// "null" first, then the configured WAV path when there is one, then the bus's endpoints.
std::vector<std::string> ListAudioOutputs();

// The output for the chosen device name (empty: the default).
std::unique_ptr<AudioSink> CreateAudioSink(const std::string& chosen_device);

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_AUDIO_OUTPUT_CHOICE_H_

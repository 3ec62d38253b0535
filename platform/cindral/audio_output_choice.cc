#include "platform/cindral/audio_output_choice.h"

#include <cstdlib>

#include "platform/cindral/wav_audio_sink.h"

namespace cindral {

namespace {

std::string ConfiguredWavPath() {
  const char* value = getenv(kAudioSinkEnvironmentVariable);
  if (value == nullptr || value[0] == '\0' || std::string(value) == kNullAudioSinkName)
    return std::string();
  return value;
}

}  // namespace

std::vector<std::string> ListAudioOutputs() {
  std::vector<std::string> outputs = {kNullAudioSinkName};
  const std::string wav = ConfiguredWavPath();
  if (!wav.empty())
    outputs.push_back(wav);
  return outputs;
}

std::unique_ptr<AudioSink> CreateAudioSink(const std::string& chosen_device) {
  const std::string wav = ConfiguredWavPath();
  if (chosen_device == kNullAudioSinkName || wav.empty())
    return std::make_unique<NullAudioSink>();
  return std::make_unique<WavAudioSink>(wav);
}

}  // namespace cindral

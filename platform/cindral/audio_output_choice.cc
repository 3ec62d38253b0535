/*
 * Decides where a player's sound goes, reading the environment variable afresh on each call. A
 * chosen name is tried as "null", then as a bus endpoint, and otherwise gives way to the
 * configured default.
 */
#include "platform/cindral/audio_output_choice.h"

#include <cstdlib>

#include "platform/cindral/bus_audio_sink.h"
#include "platform/cindral/wav_audio_sink.h"
#include "platform/wasapi/audio_bus/audio_bus.h"

namespace cindral {

namespace {

// Empty means that no file is configured, which covers the two reserved names as well as an unset
// or empty variable.
std::string ConfiguredWavPath() {
  const char* value = getenv(kAudioSinkEnvironmentVariable);
  if (value == nullptr || value[0] == '\0' || std::string(value) == kNullAudioSinkName ||
      std::string(value) == kBusAudioSinkName)
    return std::string();
  return value;
}

bool BusIsTheDefault() {
  const char* value = getenv(kAudioSinkEnvironmentVariable);
  return value != nullptr && std::string(value) == kBusAudioSinkName;
}

bool IsBusEndpoint(const std::string& id) {
  return !id.empty() && audio_bus::AudioBus::Get().FindEndpoint(id) != nullptr;
}

}  // namespace

std::vector<std::string> ListAudioOutputs() {
  std::vector<std::string> outputs = {kNullAudioSinkName};
  const std::string wav = ConfiguredWavPath();
  if (!wav.empty())
    outputs.push_back(wav);
  for (const auto& endpoint : audio_bus::AudioBus::Get().Endpoints())
    outputs.push_back(endpoint->id());
  return outputs;
}

std::unique_ptr<AudioSink> CreateAudioSink(const std::string& chosen_device) {
  if (chosen_device == kNullAudioSinkName)
    return std::make_unique<NullAudioSink>();
  if (IsBusEndpoint(chosen_device))
    return std::make_unique<BusAudioSink>(chosen_device);
  // An explicitly chosen endpoint was matched first and so wins over this default. The empty id
  // leaves the endpoint to be looked up when the sink opens.
  if (BusIsTheDefault())
    return std::make_unique<BusAudioSink>(std::string());
  // The listed WAV path has no match of its own: choosing it lands here, on the same configured
  // file.
  const std::string wav = ConfiguredWavPath();
  if (wav.empty())
    return std::make_unique<NullAudioSink>();
  return std::make_unique<WavAudioSink>(wav);
}

}  // namespace cindral

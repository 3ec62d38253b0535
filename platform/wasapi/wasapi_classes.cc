/*
 * Puts the Core Audio enumerator class in the COM registry and fills the audio bus with the
 * speakers a device script describes.
 */
#include "platform/wasapi/wasapi_classes.h"

#include <mutex>

#include "platform/com/class_registry.h"
#include "platform/dshow/device_script/device_script_reader.h"
#include "platform/wasapi/audio_bus/audio_bus.h"
#include "platform/wasapi/core_audio_interfaces.h"
#include "platform/wasapi/device_enumerator.h"

namespace wasapi {

void InstallEndpoints(const dshow::DeviceScript& script) {
  com::ClassRegistry::Get().Register(CLSID_MMDeviceEnumerator, &DeviceEnumerator::CreateInstance);
  audio_bus::AudioBus& bus = audio_bus::AudioBus::Get();
  // Clearing first makes a repeated install replace the earlier endpoints instead of adding to
  // them.
  bus.RemoveAllEndpoints();
  for (const dshow::SpeakerScript& speaker : script.speakers) {
    audio_bus::StreamFormat format;
    format.sample_rate = speaker.sample_rate;
    format.channels = speaker.channels;
    // Any format other than kFloat becomes 16-bit.
    format.type = speaker.format == dshow::SampleFormatScript::kFloat
                      ? audio_bus::SampleType::kFloat32
                      : audio_bus::SampleType::kInt16;
    bus.AddEndpoint(speaker.id, speaker.name, format, speaker.extensible);
  }
  // Chosen last, when the script's speakers are already on the bus.
  bus.SetDefaultEndpoint(script.default_speaker);
}

void RegisterClasses() {
  // Later calls do nothing, so they cannot undo an InstallEndpoints made since with another
  // script.
  static std::once_flag once;
  std::call_once(once, [] { InstallEndpoints(dshow::ProcessDeviceScript()); });
}

}  // namespace wasapi

/*
 * Connects class identifiers to the functions that create the objects, and fills the device
 * registry from a script. Installing registers the fixed classes first, then swaps the devices,
 * then adds or removes the effect filter.
 */
#include "platform/dshow/dshow_classes.h"

#include <mutex>

#include "platform/com/class_registry.h"
#include "platform/dshow/audio_effect_filter.h"
#include "platform/dshow/device_registry.h"
#include "platform/dshow/device_script/device_script_reader.h"
#include "platform/dshow/dshow_guids.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/mjpeg_decoder_filter.h"
#include "platform/dshow/system_device_enum.h"

namespace dshow {

namespace {

void RegisterSystemClasses() {
  com::ClassRegistry& registry = com::ClassRegistry::Get();
  registry.Register(CLSID_FilterGraph, &FilterGraph::CreateInstance);
  registry.Register(CLSID_SystemDeviceEnum, &SystemDeviceEnum::CreateInstance);
  registry.Register(CLSID_MjpegDec, &MjpegDecoderFilter::CreateInstance);
}

}  // namespace

void InstallDevices(const DeviceScript& script) {
  RegisterSystemClasses();
  DeviceRegistry::Get().Reset(script);
  // The removal matters on a repeated install: without it, a filter registered for an earlier
  // script would stay creatable.
  if (script.effect_filter)
    com::ClassRegistry::Get().Register(CLSID_AudioEffectFilter, &AudioEffectFilter::CreateInstance);
  else
    com::ClassRegistry::Get().Unregister(CLSID_AudioEffectFilter);
}

void RegisterClasses() {
  // Threads that arrive during the first call wait until it has finished.
  static std::once_flag once;
  std::call_once(once, [] { InstallDevices(ProcessDeviceScript()); });
}

}  // namespace dshow

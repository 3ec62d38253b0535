// Any bytes as a device script: the reader must refuse or accept them without reading out of
// bounds, and an accepted script keeps to the ranges it promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/dshow/device_script/device_script_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dshow::DeviceScript script;
  std::string error;
  if (!dshow::ParseDeviceScript(
          std::string_view(reinterpret_cast<const char*>(data), size), &script, &error)) {
    if (!script.cameras.empty() || !script.microphones.empty() || !script.speakers.empty())
      std::abort();
    return 0;
  }
  for (const auto& camera : script.cameras)
    for (const auto& capability : camera.capabilities)
      if (capability.width < 1 || capability.width > 4096 || capability.height < 1 ||
          capability.height > 4096 || capability.min_fps < 1 ||
          capability.max_fps > 120 || capability.min_fps > capability.max_fps)
        std::abort();
  for (const auto& microphone : script.microphones)
    for (const auto& capability : microphone.capabilities)
      if (capability.channels < 1 || capability.channels > 8 || capability.sample_rate < 8000 ||
          capability.sample_rate > 192000)
        std::abort();
  return 0;
}

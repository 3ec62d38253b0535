// Sets up this process's DirectShow: registers the filter graph, the system device
// enumerator and the MJPEG decompressor with the COM class registry, and puts the devices of
// the process's device script in place (with the audio effect filter when the script has it
// installed). The service does this once at start; tests may install other devices.
#ifndef PLATFORM_DSHOW_DSHOW_CLASSES_H_
#define PLATFORM_DSHOW_DSHOW_CLASSES_H_

#include "platform/dshow/device_script/device_script.h"

namespace dshow {

// The first call registers and installs the process's devices; later calls do nothing.
void RegisterClasses();
// Registers the classes and replaces the devices (and the effect filter's presence) with
// those of `script`.
void InstallDevices(const DeviceScript& script);

}  // namespace dshow

#endif  // PLATFORM_DSHOW_DSHOW_CLASSES_H_

// Sets up this process's Core Audio: registers the device enumerator with the COM class
// registry and puts the speakers of the process's device script on the bus (with its
// default). The service does this once at start; tests may install other endpoints.
#ifndef PLATFORM_WASAPI_WASAPI_CLASSES_H_
#define PLATFORM_WASAPI_WASAPI_CLASSES_H_

#include "platform/dshow/device_script/device_script.h"

namespace wasapi {

// The first call registers and installs; later calls do nothing.
void RegisterClasses();
// Registers the class and replaces the bus's endpoints with the script's speakers.
void InstallEndpoints(const dshow::DeviceScript& script);

}  // namespace wasapi

#endif  // PLATFORM_WASAPI_WASAPI_CLASSES_H_

// A device list as the page receives it: a JSON array of {"id": the page's number as a signed
// 32-bit integer, "name": the friendly name}, in list order; "[]" for an empty list.
#ifndef PLUGINS_LAUNCHER_DEVICE_LIST_JSON_H_
#define PLUGINS_LAUNCHER_DEVICE_LIST_JSON_H_

#include <string>

#include "plugins/launcher/device_entry.h"

namespace launcher {

std::string DeviceListToJson(const DeviceList& devices);

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_DEVICE_LIST_JSON_H_

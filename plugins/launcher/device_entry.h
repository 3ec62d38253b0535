// One device of a list as the plug-in keeps it and the page sees it.
#ifndef PLUGINS_LAUNCHER_DEVICE_ENTRY_H_
#define PLUGINS_LAUNCHER_DEVICE_ENTRY_H_

#include <cstdint>
#include <string>
#include <vector>

namespace launcher {

struct DeviceEntry {
  // The number the page sees and gives back: the SuperFastHash of the unique id's bytes, 0 for
  // an empty unique id.
  uint32_t id = 0;
  // The camera device path or audio endpoint id, as the service sent it; device commands send
  // it back.
  std::string unique_id;
  // The friendly name.
  std::string name;
  // Carried for video devices, never read here.
  bool flag = false;

  bool operator==(const DeviceEntry& other) const = default;
};

using DeviceList = std::vector<DeviceEntry>;

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_DEVICE_ENTRY_H_

// A device as the page sees it in the device lists of MSG_Devices and MSG_DevicesV2.
#ifndef IPC_MESSAGES_DEVICE_INFO_H_
#define IPC_MESSAGES_DEVICE_INFO_H_

#include <string>

#include "ipc/ipc_message_utils.h"

struct DeviceInfo {
  // The device's unique id: the capture device path or the audio endpoint id. The plug-ins
  // send it back in their device commands.
  std::string id;
  // The friendly name shown to the page.
  std::string name;
  // True when the device's path does not contain "vid" (not a USB camera).
  bool flag = false;

  bool operator==(const DeviceInfo& other) const = default;
};

namespace IPC {

template <>
struct ParamTraits<DeviceInfo> {
  static void Write(Message* m, const DeviceInfo& p);
  static bool Read(const Message& m, PickleIterator* iter, DeviceInfo* r);
};

}  // namespace IPC

#endif  // IPC_MESSAGES_DEVICE_INFO_H_

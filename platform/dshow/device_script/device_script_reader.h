// Reads a device script. Everything in it is checked: JSON syntax, known keys only, the type
// of every value, sizes 1..4096, frame rates 1..120, sample rates 8000..192000, channels 1..8,
// 8/16/24/32 bits. A script with any fault gives no device at all and one error line naming
// the file and the key.
#ifndef PLATFORM_DSHOW_DEVICE_SCRIPT_DEVICE_SCRIPT_READER_H_
#define PLATFORM_DSHOW_DEVICE_SCRIPT_DEVICE_SCRIPT_READER_H_

#include <string>
#include <string_view>

#include "platform/dshow/device_script/device_script.h"

namespace dshow {

// Scripts are small; a larger file is refused unread.
inline constexpr size_t kMaxDeviceScriptBytes = 1 << 20;

// On a fault `*error` is "key: what is wrong" (the key as a path, "cameras[0].width") and
// `*script` is empty.
bool ParseDeviceScript(std::string_view json, DeviceScript* script, std::string* error);

// The script of the file; on a fault logs "Device script <path>: <key>: <what>" and answers an
// empty script.
DeviceScript ReadDeviceScriptFile(const std::string& path);

// The process's devices: the file named by SORVETIL_DEVICE_SCRIPT, read on the first call,
// or the default devices when the variable is unset or empty.
const DeviceScript& ProcessDeviceScript();

}  // namespace dshow

#endif  // PLATFORM_DSHOW_DEVICE_SCRIPT_DEVICE_SCRIPT_READER_H_

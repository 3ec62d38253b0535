// The information text of a device result for the page, a query text of four pairs in this
// order: "biterate" (always 500), "volume" (the kit's shortest form of the microphone level,
// ".5" for one half), "resolution" ("640x480") and "protocol" (the local profile's value).
#ifndef SERVICE_CONTENT_DEVICE_RESULT_INFO_H_
#define SERVICE_CONTENT_DEVICE_RESULT_INFO_H_

#include <cstdint>
#include <string>

namespace content {

std::string DeviceResultInfo(double volume, int32_t width, int32_t height, int32_t protocol);

}  // namespace content

#endif  // SERVICE_CONTENT_DEVICE_RESULT_INFO_H_

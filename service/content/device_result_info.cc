#include "service/content/device_result_info.h"

#include "base/strings/string_number_conversions.h"

namespace content {

std::string DeviceResultInfo(double volume, int32_t width, int32_t height, int32_t protocol) {
  // The key is spelled "biterate" and the figure is fixed: the page reads it so.
  return "biterate=500&volume=" + base::DoubleToString(volume) +
         "&resolution=" + base::IntToString(width) + "x" + base::IntToString(height) +
         "&protocol=" + base::IntToString(protocol);
}

}  // namespace content

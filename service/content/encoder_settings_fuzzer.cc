// The encoder settings as a hostile page could send them with a device setting.
#include <cstddef>
#include <cstdint>
#include <string>

#include "service/content/encoder_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  content::EncoderSettings::Parse(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}

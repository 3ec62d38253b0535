// hds.xml as a hostile local program could leave it beside the service.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "service/content/hds_xml_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<content::HdDeviceEntry> devices;
  content::AppendHdsXml(std::string(reinterpret_cast<const char*>(data), size), &devices);
  // Each device needs at least its three elements.
  if (devices.size() > size / 10 + 1)
    std::abort();
  return 0;
}

// logo.xml as a hostile local program could leave it beside the service.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "service/content/logo_xml_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  content::LogoParams logos;
  content::AddLogoXml(std::string(reinterpret_cast<const char*>(data), size), &logos);
  for (const auto* map : {&logos.normal(), &logos.hd()}) {
    for (const auto& [index, entry] : *map) {
      if (entry->width < 0 || entry->height < 0 || entry->x_edge < 0 || entry->y_edge < 0 ||
          entry->pixels)
        std::abort();
    }
  }
  return 0;
}

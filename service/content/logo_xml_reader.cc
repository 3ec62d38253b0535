/*
 * Walks the parsed tree in document order and builds one LogoEntry per logo element, which moves
 * into the normal or the HD list of the caller's LogoParams.
 */
#include "service/content/logo_xml_reader.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "service/content/profile_xml_document.h"
#include "service/content/xml_section_reader.h"

namespace content {

bool AddLogoXml(base::StringPiece text, LogoParams* logos) {
  XmlTree root;
  if (!ParseProfileXml(text, &root))
    return false;
  for (const auto& [element, property] : root) {
    const bool hd = element == "propertyhd";
    if (!hd && element != "property")
      continue;
    XmlSectionReader reader(property);
    uint32_t width = 0, height = 0, position = 0, x_edge = 0, y_edge = 0;
    auto entry = std::make_unique<LogoEntry>();
    reader.Required("logo_width", &width);
    reader.Required("logo_height", &height);
    reader.Required("logo_name", &entry->file_name);
    reader.Required("logo_position", &position);
    reader.Required("x_edge", &x_edge);
    reader.Required("y_edge", &y_edge);
    // One test covers all six reads above and comes before the entry is handed over. Leaving the
    // loop here still returns true.
    if (reader.ended())
      break;
    // The cast keeps the bits: 4294967295 is -1 as a signed number, so as a width it becomes 0,
    // while as a position it stays -1.
    entry->width = XmlSectionReader::NonNegative(width);
    entry->height = XmlSectionReader::NonNegative(height);
    entry->position = static_cast<int32_t>(position);
    entry->x_edge = XmlSectionReader::NonNegative(x_edge);
    entry->y_edge = XmlSectionReader::NonNegative(y_edge);
    if (hd)
      logos->AddHd(std::move(entry));
    else
      logos->AddNormal(std::move(entry));
  }
  return true;
}

}  // namespace content

/*
 * Turns each non-markup child of the root into one device entry, reading its values through a
 * section reader that carries a failed read over to a single check.
 */
#include "service/content/hds_xml_reader.h"

#include <string>

#include "base/strings/utf_string_conversions.h"
#include "service/content/profile_xml_document.h"
#include "service/content/xml_section_reader.h"

namespace content {

bool AppendHdsXml(base::StringPiece text, std::vector<HdDeviceEntry>* devices) {
  XmlTree root;
  if (!ParseProfileXml(text, &root))
    return false;
  for (const auto& [element, device] : root) {
    if (IsXmlMarkup(element))
      continue;
    XmlSectionReader reader(device);
    std::string name;
    HdDeviceEntry entry;
    reader.Required("name", &name);
    reader.Required("deinterlace.enabled", &entry.deinterlace);
    reader.Required("deinterlace.parity", &entry.parity);
    // This one check covers the three reads above and stands before the push, so no half-filled
    // entry is appended.
    if (reader.ended())
      break;
    entry.name = base::UTF8ToWide(name);
    devices->push_back(std::move(entry));
  }
  return true;
}

}  // namespace content

// hds.xml: element "root" whose every child element (any name) describes one HD device with
// the children "name" (text) and "deinterlace" holding "enabled" (boolean) and "parity"
// (unsigned 16-bit), all required. A missing or bad value ends the whole reading; the entries
// appended before stay.
#ifndef SERVICE_CONTENT_HDS_XML_READER_H_
#define SERVICE_CONTENT_HDS_XML_READER_H_

#include <vector>

#include "base/strings/string_piece.h"
#include "service/content/hd_device_entry.h"

namespace content {

// Appends the devices of the text to `devices`; false when the text is malformed or has no
// "root".
bool AppendHdsXml(base::StringPiece text, std::vector<HdDeviceEntry>* devices);

}  // namespace content

#endif  // SERVICE_CONTENT_HDS_XML_READER_H_

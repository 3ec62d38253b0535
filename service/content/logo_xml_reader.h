// logo.xml: element "root" with children "property" (a normal logo) and "propertyhd" (an HD
// logo), other names ignored. Each holds "logo_width", "logo_height", "logo_name",
// "logo_position", "x_edge" and "y_edge", all required; the numbers are unsigned 32-bit, and
// width, height and the edges become 0 when negative as signed numbers. A missing or bad key
// ends the whole reading: the entry being read is dropped, those added before stay.
#ifndef SERVICE_CONTENT_LOGO_XML_READER_H_
#define SERVICE_CONTENT_LOGO_XML_READER_H_

#include "base/strings/string_piece.h"
#include "service/content/logo_params.h"

namespace content {

// Adds the logos of the text to `logos` (pictures not decoded); false when the text is
// malformed or has no "root".
bool AddLogoXml(base::StringPiece text, LogoParams* logos);

}  // namespace content

#endif  // SERVICE_CONTENT_LOGO_XML_READER_H_

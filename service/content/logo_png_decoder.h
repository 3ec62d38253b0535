// Decodes a logo picture into 8-bit RGBA rows from the bottom row up, the layout the video
// processor draws from. Every PNG kind is normalised to that form (palette and low bit depths
// expanded, 16-bit samples scaled to 8, grey made RGB, an opaque alpha added where the file
// has none), and a picture larger than kMaxLogoSide on a side is refused before anything is
// allocated for it.
#ifndef SERVICE_CONTENT_LOGO_PNG_DECODER_H_
#define SERVICE_CONTENT_LOGO_PNG_DECODER_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "service/content/logo_entry.h"

namespace content {

inline constexpr uint32_t kMaxLogoSide = 4096;

// Decodes the file into the entry's picture. A file that cannot be opened is passed over
// silently, one that is no regular file (a FIFO, a device) with a log line and without being
// opened; any later failure logs "Failed to decode the png image." and leaves the picture
// null.
bool DecodeLogoPng(const std::string& narrow_path, LogoEntry* entry);

// The same from an open stream, which the caller closes.
bool DecodeLogoPngStream(FILE* file, LogoEntry* entry);

}  // namespace content

#endif  // SERVICE_CONTENT_LOGO_PNG_DECODER_H_

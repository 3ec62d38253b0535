// One logo of logo.xml: where the video processor places it and, once decoded, its picture as
// 8-bit RGBA rows from the bottom row up.
#ifndef SERVICE_CONTENT_LOGO_ENTRY_H_
#define SERVICE_CONTENT_LOGO_ENTRY_H_

#include <cstdint>
#include <memory>
#include <string>

namespace content {

struct LogoEntry {
  // The video processor's placement.
  int32_t width = 0;
  int32_t height = 0;
  int32_t position = 0;
  int32_t x_edge = 0;
  int32_t y_edge = 0;
  std::string file_name;  // UTF-8, relative to the program folder.

  // The decoded picture: picture_width x picture_height x 4 bytes, null until decoded.
  int32_t picture_width = 0;
  int32_t picture_height = 0;
  std::unique_ptr<uint8_t[]> pixels;
};

}  // namespace content

#endif  // SERVICE_CONTENT_LOGO_ENTRY_H_

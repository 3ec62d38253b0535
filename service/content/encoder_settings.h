// The encoder settings the page passes with every device setting, a JSON object:
//   effective (bool, false), resolution (int, 1), equalizer (int, 1), rate (int, 0),
//   logo (bool, true), gain (double, 1.0), protocol (int, 0), isVertical (bool, false),
//   videoRate (int, -1).
// The keys are read in this order, each only when every earlier one was present with the
// right type; "videoRate" only when "isVertical" was present and false and "effective" is
// false. A text that does not parse, or parses to something other than an object, keeps
// every default.
#ifndef SERVICE_CONTENT_ENCODER_SETTINGS_H_
#define SERVICE_CONTENT_ENCODER_SETTINGS_H_

#include <cstdint>

#include "base/strings/string_piece.h"

namespace content {

struct EncoderSettings {
  // Reads the page's text as described above.
  static EncoderSettings Parse(base::StringPiece json);
  // Whether the text is a JSON object, whose keys count (else every key is its default).
  static bool IsReadable(base::StringPiece json);

  bool effective = false;
  int32_t resolution = 1;
  int32_t equalizer = 1;
  int32_t rate = 0;
  bool logo = true;
  double gain = 1.0;
  int32_t protocol = 0;
  bool is_vertical = false;
  int32_t video_rate = -1;
};

}  // namespace content

#endif  // SERVICE_CONTENT_ENCODER_SETTINGS_H_

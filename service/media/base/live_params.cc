#include "service/media/base/live_params.h"

#include "service/base_additions/string_to_int_default.h"

namespace media {

LiveParams::LiveParams() = default;
LiveParams::LiveParams(const LiveParams& other) = default;
LiveParams& LiveParams::operator=(const LiveParams& other) = default;
LiveParams::~LiveParams() = default;

// static
int32_t LiveParams::NumericStreamIdOf(base::StringPiece text) {
  // Two's-complement truncation, as the 32-bit field has always kept it.
  return static_cast<int32_t>(static_cast<uint32_t>(base::StringToInt64Default(text, 0)));
}

}  // namespace media

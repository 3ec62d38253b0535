/*
 * Strips one leading Annex B start code from an H.264 unit while copying it.
 */
#include "service/media/encoder/start_code.h"

namespace media {

scoped_refptr<Buffer> CopyWithoutStartCode(const uint8_t* unit, uint32_t size) {
  uint32_t skip = 0;
  if (size >= 4 && unit[0] == 0 && unit[1] == 0 && unit[2] == 0 && unit[3] == 1)
    skip = 4;
  else if (size >= 3 && unit[0] == 0 && unit[1] == 0 && unit[2] == 1)
    skip = 3;
  // skip never exceeds size, so the subtraction cannot wrap.
  return Buffer::CopyFrom(unit + skip, size - skip);
}

}  // namespace media

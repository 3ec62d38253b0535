// H.264 units as the service hands them on: without the Annex B start code in front.
#ifndef SERVICE_MEDIA_ENCODER_START_CODE_H_
#define SERVICE_MEDIA_ENCODER_START_CODE_H_

#include <cstdint>

#include "base/memory/ref_counted.h"
#include "service/media/base/buffer.h"

namespace media {

// A copy of the unit without a leading 00 00 00 01 or 00 00 01; any other unit is copied
// whole.
scoped_refptr<Buffer> CopyWithoutStartCode(const uint8_t* unit, uint32_t size);

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_START_CODE_H_

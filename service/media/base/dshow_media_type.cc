/*
 * Frees a media type's contents through the platform layer and does nothing for a null record.
 */
#include "service/media/base/dshow_media_type.h"

#include "base/logging.h"
#include "platform/dshow/media_type_util.h"

namespace media {

void ReleaseMediaTypeContents(AM_MEDIA_TYPE* media_type) {
  if (!media_type) return;
  if (media_type->pUnk) DCHECK(false);
  dshow::FreeMediaType(*media_type);
}

}  // namespace media

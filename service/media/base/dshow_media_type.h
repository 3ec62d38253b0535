// DirectShow's media-type record and the COM task allocator it comes from, as the service's
// capture code uses them. The declarations are the platform layers' own (platform/dshow and
// platform/com); this header includes them and adds the service's helper that frees what a
// media type points to.
#ifndef SERVICE_MEDIA_BASE_DSHOW_MEDIA_TYPE_H_
#define SERVICE_MEDIA_BASE_DSHOW_MEDIA_TYPE_H_

#include "platform/com/task_memory.h"
#include "platform/com/unknown.h"
#include "platform/dshow/media_type.h"

namespace media {

// Frees what the media type points to, not the record itself: a format block of non-zero
// size (size and pointer are then 0 and null; a zero-sized block keeps its pointer) and an
// object reference, which no media type of the service carries (a check reports one).
void ReleaseMediaTypeContents(AM_MEDIA_TYPE* media_type);

}  // namespace media

#endif  // SERVICE_MEDIA_BASE_DSHOW_MEDIA_TYPE_H_
